// Control of the desk's notification settings: Windows' notification mode as the user leaves
// it, and the faults the quiet-hours settings can show (Windows not following a profile, calls
// that fail).
#pragma once

#include <cstdint>

namespace velmoth::platform::desk::control {

// The user switches the mode (0 off, 1 priority only, 2 alarms only); change handlers are told.
void user_sets_notification_mode(std::uint32_t mode);
std::uint32_t notification_mode();
// Windows accepts a profile but keeps the mode as it is.
void notification_profile_ignored(bool ignored);
// The profile setter, the mode read or the change registration fail.
void fail_notification_profile(bool fails);
void fail_notification_mode_read(bool fails);
void fail_notification_mode_events(bool fails);
// Back to off with no faults and no handlers.
void reset_notification_mode();

}  // namespace velmoth::platform::desk::control
