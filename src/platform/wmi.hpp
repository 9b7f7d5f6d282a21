// WMI as the program uses it: a services connection to a namespace, a WQL query whose first
// object is taken within a time limit, and an event (notification) query read one event at a
// time. Objects answer their properties by name.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com.hpp"

namespace velmoth::platform {

// IEnumWbemClassObject::Next with a time-out that ran out.
inline constexpr HResult kWBEM_S_TIMEDOUT = 0x40004;

class WmiObject {
 public:
  virtual ~WmiObject() = default;
  // An integer property (VT_I4/VT_UI1 and the like); none when it is missing or of another kind.
  virtual std::optional<std::int64_t> get_integer(std::string_view name) = 0;
  // A text property (the object path "__PATH" and the like); none when missing or of another kind.
  virtual std::optional<std::string> get_text(std::string_view name) = 0;
  // IWbemClassObject::Put of an unsigned value as VT_UI1 (`bits` 8) or VT_UI4 (`bits` 32).
  virtual HResult put_unsigned(std::string_view name, unsigned bits, std::uint32_t value) = 0;
};

// A class definition (IWbemClassObject from GetObject, or a method's input-parameter class).
class WmiClass {
 public:
  virtual ~WmiClass() = default;
  // GetMethod: the class of the method's input parameters.
  virtual std::expected<std::shared_ptr<WmiClass>, HResult> get_method_in(std::string_view method) = 0;
  // SpawnInstance.
  virtual std::expected<std::shared_ptr<WmiObject>, HResult> spawn_instance() = 0;
};

class WmiEnumerator {
 public:
  virtual ~WmiEnumerator() = default;
  // The next object; null at the end; WBEM_S_TIMEDOUT as the error when none came in time.
  virtual std::expected<std::shared_ptr<WmiObject>, HResult> next(std::chrono::milliseconds timeout) = 0;
};

class WmiServices {
 public:
  virtual ~WmiServices() = default;
  // ExecQuery (WQL, return immediately and forward only).
  virtual std::expected<std::shared_ptr<WmiEnumerator>, HResult> exec_query(std::string_view wql) = 0;
  // ExecNotificationQuery.
  virtual std::expected<std::shared_ptr<WmiEnumerator>, HResult> exec_notification_query(
      std::string_view wql) = 0;
  // GetObject of a class by name.
  virtual std::expected<std::shared_ptr<WmiClass>, HResult> get_object(std::string_view class_name) = 0;
  // ExecMethod on an object path with its input parameters.
  virtual HResult exec_method(std::string_view object_path, std::string_view method,
                              WmiObject& in_params) = 0;
};

// The in-process locator's ConnectServer with impersonation set; CO_E_NOTINITIALIZED without COM.
std::expected<std::unique_ptr<WmiServices>, HResult> wmi_connect_server(std::string_view name_space);

}  // namespace velmoth::platform
