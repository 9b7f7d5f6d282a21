// Two process-wide window handles that the window list and the window commands share with the
// bar threads: the active window (the last foreground window of another program, which a click
// on its dock button minimises and the keyboard-layout commands fall back on while the program's
// own window is in front) and the return window (the window that had the keyboard when a
// global hot key was pressed). Single atomic words; 0 for none.
#pragma once

#include <atomic>

#include "platform/win_types.hpp"

namespace velmoth {

std::atomic<platform::Hwnd>& active_window();
std::atomic<platform::Hwnd>& return_window();

}  // namespace velmoth
