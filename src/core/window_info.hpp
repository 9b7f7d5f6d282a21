// What the desktop says about a window: its class name and the monitor it is on, in the
// sizes Windows hands them out (GetClassNameW's 64 units, szDevice's 32). A window or monitor
// that does not exist gives an empty or absent result; nothing is logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmoth {

// One monitor as Windows describes it: device name, whole-monitor rectangle, primary flag.
struct MonitorRecord {
  std::string device;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool primary = false;
  bool operator==(const MonitorRecord&) const = default;
};

std::string window_class_name(std::int64_t hwnd);
std::optional<MonitorRecord> monitor_info(std::int64_t monitor);
// The device name of the monitor nearest to the window; empty when there is none.
std::string window_monitor(std::int64_t hwnd);

}  // namespace velmoth
