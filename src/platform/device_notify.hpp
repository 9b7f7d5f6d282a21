// Device arrival and removal notices (RegisterDeviceNotificationW with a device-interface
// filter): the window gets WM_DEVICECHANGE with DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE
// for devices of the interface classes it registered.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.hpp"

namespace velmoth::platform {

inline constexpr std::uint32_t kWM_DEVICECHANGE = 0x0219;
inline constexpr std::uint32_t kDBT_DEVICEARRIVAL = 0x8000;
inline constexpr std::uint32_t kDBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr std::uint32_t kDBT_DEVTYP_DEVICEINTERFACE = 5;

// The interface classes the program listens to, in their registry form.
inline constexpr const char* kHidInterface = "{4D1E55B2-F16F-11CF-88CB-001111000030}";
inline constexpr const char* kBluetoothLeInterface = "{781AEE18-7733-4CE4-ADD0-91F41C67B592}";
inline constexpr const char* kAudioInterface = "{6994AD04-93EF-11D0-A3CC-00A0C9223196}";

// RegisterDeviceNotificationW for one interface class, the window as recipient; a handle (not
// 0) on success.
std::uint64_t register_device_notification(Hwnd hwnd, const std::string& interface_class);

}  // namespace velmoth::platform
