/*
 * Asks the platform about a window or monitor and cuts the names to what the fixed Windows buffers
 * hold, counted in UTF-16 units rather than bytes. window_monitor goes through monitor_info, so
 * its name gets the same cut.
 */
#include "core/window_info.hpp"

#include "platform/display.hpp"
#include "platform/wide_text.hpp"
#include "platform/window.hpp"

namespace velmoth {

std::string window_class_name(std::int64_t hwnd) {
  // GetClassNameW into 64 units: at most 63 and the NUL.
  constexpr std::size_t kUnits = 64;
  std::u16string name = platform::to_utf16(platform::get_class_name(hwnd));
  // A 70-unit name keeps its first 63 units. The cut may split a surrogate pair, hence the lossy
  // conversion back.
  if (name.size() > kUnits - 1) name.resize(kUnits - 1);
  return platform::from_utf16_lossy(name);
}

std::optional<MonitorRecord> monitor_info(std::int64_t monitor) {
  const auto info = platform::get_monitor_info(monitor);
  if (!info) return std::nullopt;
  // szDevice holds 32 units with its NUL.
  std::u16string device = platform::to_utf16(info->device);
  if (const auto nul = device.find(u'\0'); nul != std::u16string::npos) device.resize(nul);
  if (device.size() > 31) device.resize(31);
  return MonitorRecord{platform::from_utf16_lossy(device),
                       info->monitor.left,
                       info->monitor.top,
                       info->monitor.right,
                       info->monitor.bottom,
                       (info->flags & platform::kMONITORINFOF_PRIMARY) != 0};
}

std::string window_monitor(std::int64_t hwnd) {
  // With this flag, a window lying off every monitor still gets the closest one.
  const auto record = monitor_info(platform::monitor_from_window(hwnd, platform::kMONITOR_DEFAULTTONEAREST));
  return record ? record->device : std::string();
}

}  // namespace velmoth
