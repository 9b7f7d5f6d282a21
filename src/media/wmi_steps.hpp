// The two WMI steps that the brightness watch and the brightness slider share: the connection to
// root\WMI (with the call security set) and a query's first object within 2000 ms.
#pragma once

#include <memory>
#include <string_view>

#include "platform/wmi.hpp"

namespace velmoth {

// Null when the locator or the connection cannot be had.
std::unique_ptr<platform::WmiServices> wmi_connect();

enum class WmiQueryEnd { object, timed_out, none };
struct WmiQueryResult {
  WmiQueryEnd end = WmiQueryEnd::none;
  std::shared_ptr<platform::WmiObject> object;  // set for `object`
};
// ExecQuery (WQL, forward only, return immediately), then Next for one object within 2000 ms:
// the object, timed out, or none (no object, or a failing query).
WmiQueryResult wmi_query(platform::WmiServices& services, std::string_view wql);

}  // namespace velmoth
