// Test control of the stand-in touch keyboard: what its host was asked, whether the keyboard
// shows, and a toggle that fails. Whether the host runs is TabTip.exe's record (system32.hpp).
#pragma once

#include <vector>

#include "platform/touch_keyboard.hpp"

namespace velmoth::platform::standin {

struct TouchKeyboardRecord {
  bool shown = false;
  std::vector<Hwnd> toggled_with;  // the window of every toggle that succeeded, oldest first
};
TouchKeyboardRecord touch_keyboard_record();
// Hidden, no toggles recorded, toggles succeed.
void reset_touch_keyboard();
// While set, Toggle answers E_FAIL and changes nothing.
void fail_touch_keyboard_toggle(bool fail);

}  // namespace velmoth::platform::standin
