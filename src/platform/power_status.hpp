// GetSystemPowerStatus: the mains state and the battery's charge.
#pragma once

#include <cstdint>
#include <optional>

namespace velmoth::platform {

struct SystemPowerStatus {
  std::uint8_t ac_line_status = 255;             // 0 offline, 1 online, 255 unknown
  std::uint8_t battery_flag = 255;               // 128: no system battery; 255 unknown
  std::uint8_t battery_life_percent = 255;       // 255: unknown
  std::uint8_t system_status_flag = 0;           // 1: battery saver on
  std::uint32_t battery_life_time = 0xFFFFFFFF;  // seconds left; 0xFFFFFFFF unknown
};

inline constexpr std::uint8_t kBatteryFlagNoSystemBattery = 128;

// None when the call fails.
std::optional<SystemPowerStatus> get_system_power_status();

}  // namespace velmoth::platform
