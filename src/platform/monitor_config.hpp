// The monitor configuration functions (DDC/CI) as the program uses them: the physical monitors
// behind a display monitor, and their brightness (minimum, current, maximum) read and set.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/display.hpp"

namespace velmoth::platform {

// PHYSICAL_MONITOR: its handle (the description is not used).
struct PhysicalMonitor {
  std::uint64_t handle = 0;
};

struct MonitorBrightness {
  std::uint32_t minimum = 0;
  std::uint32_t current = 0;
  std::uint32_t maximum = 0;
};

// GetNumberOfPhysicalMonitorsFromHMONITOR; none on failure.
std::optional<std::uint32_t> get_number_of_physical_monitors(Hmonitor monitor);
// GetPhysicalMonitorsFromHMONITOR for `count` monitors; none on failure.
std::optional<std::vector<PhysicalMonitor>> get_physical_monitors(Hmonitor monitor, std::uint32_t count);
// GetMonitorBrightness / SetMonitorBrightness; none or false when the monitor does not answer.
std::optional<MonitorBrightness> get_monitor_brightness(const PhysicalMonitor& monitor);
bool set_monitor_brightness(const PhysicalMonitor& monitor, std::uint32_t level);
// DestroyPhysicalMonitors.
bool destroy_physical_monitors(const std::vector<PhysicalMonitor>& monitors);

}  // namespace velmoth::platform
