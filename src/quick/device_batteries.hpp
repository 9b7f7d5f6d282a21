// The paired Bluetooth devices with their connection and battery (`bt_list` and `devbat_list`,
// one answer), read from the configuration manager's device nodes of the LE (BTHLE) and classic
// (BTHENUM) enumerators. Each call runs on a thread of its own in the multithreaded apartment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace velmoth {

struct DeviceBattery {
  std::string name;
  bool connected = false;
  std::optional<std::uint8_t> battery;  // 0 to 100
  friend bool operator==(const DeviceBattery&, const DeviceBattery&) = default;
};

struct DeviceList {
  std::string status;  // "ok", "off", "none", "error"
  std::vector<DeviceBattery> devs;
};

// {"status","devs":[{"name","connected","battery"}]}.
Json device_list_json(const DeviceList& list);

// The present device nodes of an enumerator that are devices (ids beginning "BTHLE\DEV_" or
// "BTHENUM\DEV_", any ASCII case), in Windows' order.
std::vector<std::string> device_ids(std::string_view enumerator);

// Drops blank names, merges nodes of one name (first position; connected when either is; the
// first level found) and sorts connected first, then by the lower-cased name.
std::vector<DeviceBattery> merge_devices(std::vector<DeviceBattery> devs);

DeviceList device_batteries();

}  // namespace velmoth
