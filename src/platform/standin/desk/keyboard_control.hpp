// Test controls of the desk's keyboard layouts (platform/keyboard_layout.hpp): which layouts the
// user installed and which one a program's window is typing with.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win_types.hpp"

namespace velmoth::platform::desk::control {

// The installed layouts by language id, in order (an empty list: none); every thread starts
// with the first one. `reset` brings back one layout, English (United States), 0x0409.
void set_keyboard_layouts(const std::vector<std::uint16_t>& language_ids);
// The thread of the window `h` types with this language from now on; the shell-hook windows hear
// HSHELL_LANGUAGE (as they do when a program takes its next layout).
void set_window_layout(Hwnd h, std::uint16_t language_id);

}  // namespace velmoth::platform::desk::control
