// Windows' notification mode (ToastNotificationManager.GetDefault().NotificationMode) with its
// change event, and the shell's quiet-hours settings object that selects the user's profile by
// name. Errors are the failing call's message text.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace velmoth::platform {

// ToastNotificationMode.
inline constexpr std::uint32_t kTOAST_MODE_UNRESTRICTED = 0;
inline constexpr std::uint32_t kTOAST_MODE_PRIORITY_ONLY = 1;
inline constexpr std::uint32_t kTOAST_MODE_ALARMS_ONLY = 2;

// GetDefault, the interface of NotificationMode, the property.
std::expected<std::uint32_t, std::string> get_notification_mode();
// Registers `handler` for NotificationModeChanged (GetDefault, the interface of the event, the
// registration); Windows calls it on a thread of its own choosing. Never removed.
std::expected<void, std::string> add_notification_mode_changed(std::function<void()> handler);
// The quiet-hours settings object: sets the user-selected profile to `profile`
// ("Microsoft.QuietHoursProfile.Unrestricted", "...PriorityOnly", "...AlarmsOnly").
std::expected<void, std::string> set_quiet_hours_profile(const std::string& profile);

}  // namespace velmoth::platform
