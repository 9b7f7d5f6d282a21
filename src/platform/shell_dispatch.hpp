// The shell's automation object (Shell.Application through IShellDispatch4) as the program
// uses it: ToggleDesktop, the taskbar corner's "show desktop" (minimise every window, or bring
// back those it minimised).
#pragma once

#include <expected>
#include <memory>

#include "platform/com.hpp"

namespace velmoth::platform {

class ShellDispatch {
 public:
  virtual ~ShellDispatch() = default;
  virtual HResult toggle_desktop() = 0;
};

// CoCreateInstance of Shell.Application for IShellDispatch4: CO_E_NOTINITIALIZED on a thread
// without COM.
std::expected<std::unique_ptr<ShellDispatch>, HResult> create_shell_dispatch();

}  // namespace velmoth::platform
