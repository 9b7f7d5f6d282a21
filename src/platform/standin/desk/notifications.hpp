// The desk's notification listener and UI Automation's view of the taskbar buttons, as the rest
// of the desk calls them (tests use notifications_control.hpp).
#pragma once

#include <vector>

#include "platform/standin/desk/scenario.hpp"

namespace velmoth::platform::desk {

// A scenario's start: the toasts Windows holds and the taskbar's buttons become the scenario's;
// access, the consent answer, display names and faults stay as they are.
void apply_notification_scenario(const std::vector<ScenarioToast>& toasts,
                                 const std::vector<ScenarioTaskbarButton>& buttons);

}  // namespace velmoth::platform::desk
