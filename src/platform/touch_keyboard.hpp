// The touch keyboard's host: the class {4CE576FA-83DC-4F88-951C-9D0782B4E376} created as a local
// server for its toggle interface {37C994E7-432B-4834-A2F7-DCE1F13B834B}, whose one method shows
// or hides the on-screen keyboard.
//
// Stand-in: the host answers only once the touch-keyboard program (TabTip.exe in the common
// files' "microsoft shared\ink" folder) has run on this machine, as the Windows host does only
// while that program's service is up; before that the creation fails with
// REGDB_E_CLASSNOTREG. Controls: standin/touch_keyboard_control.hpp.
#pragma once

#include <expected>
#include <memory>

#include "platform/com.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform {

class TipInvocation {
 public:
  virtual ~TipInvocation() = default;
  // Toggle(window): shows the keyboard when it is hidden, hides it when it is shown.
  virtual HResult toggle(Hwnd window) = 0;
};

// CoCreateInstance(host class, CLSCTX_LOCAL_SERVER, toggle interface): CO_E_NOTINITIALIZED on a
// thread without COM; REGDB_E_CLASSNOTREG while the host does not run.
std::expected<std::unique_ptr<TipInvocation>, HResult> create_tip_invocation();

}  // namespace velmoth::platform
