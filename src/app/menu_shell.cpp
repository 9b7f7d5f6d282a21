/*
 * Fills the pop-up menu's hooks from the application cell, which is read on each call, so a hook
 * called while the cell is empty answers nothing or false.
 */
#include "app/menu_shell.hpp"

#include <utility>

namespace velmoth {

MenuShell program_menu_shell(std::shared_ptr<AppCell> cell, std::function<void()> before_open) {
  MenuShell shell;
  shell.window_handle = [cell](const std::string& label) -> std::optional<platform::Hwnd> {
    auto app = cell->get();
    if (!app) return std::nullopt;
    auto handle = app->host().native_handle(label);
    if (!handle) return std::nullopt;
    return static_cast<platform::Hwnd>(*handle);
  };
  shell.run_on_main = [cell](std::function<void()> work) {
    auto app = cell->get();
    // A quitting loop takes no more work; false tells the caller that nothing was posted.
    if (!app || app->loop().quitting()) return false;
    app->run_on_main(std::move(work));
    return true;
  };
  shell.before_open = std::move(before_open);
  return shell;
}

}  // namespace velmoth
