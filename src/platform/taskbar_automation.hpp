// UI Automation of Explorer's taskbar buttons (Windows 11): the buttons of class
// "Taskbar.TaskListButtonAutomationPeer" under the taskbar's composition bridge, with the
// properties one cached search gives (AutomationId, HelpText, and of each child AutomationId,
// Name and RangeValue.Value).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/com.hpp"

namespace velmoth::platform {

struct TaskbarButtonChild {
  std::string automation_id;  // "BadgeText", "OverlayIcon", "...Progress..."
  std::string name;
  std::optional<double> range_value;  // none when it cannot be read
};

struct TaskbarButton {
  std::string automation_id;  // "Appid: <app id>"
  std::string help_text;
  std::vector<TaskbarButtonChild> children;
};

// The buttons in the taskbar's order; the failing HRESULT when the automation objects, the
// taskbar's window or the search fail.
std::expected<std::vector<TaskbarButton>, HResult> read_taskbar_buttons();

}  // namespace velmoth::platform
