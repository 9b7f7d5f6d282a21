// The pop-up menu command's view of the running program: window handles of the pages' windows,
// the main thread's loop, and the step that hides a window preview before a menu opens.
#pragma once

#include <functional>
#include <memory>

#include "app/life_cycle_commands.hpp"
#include "apps/menu_popup.hpp"

namespace velmoth {

// `before_open` runs on the main thread before each menu is built.
MenuShell program_menu_shell(std::shared_ptr<AppCell> cell, std::function<void()> before_open = {});

}  // namespace velmoth
