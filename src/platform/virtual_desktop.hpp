// The shell's virtual desktop manager (IVirtualDesktopManager, class
// {AA509086-5CA9-4C25-8F95-589D3C07B48A}): whether a top-level window is on the virtual desktop
// the user is looking at. The list of desktops itself is Explorer's registry values
// (Explorer\VirtualDesktops: VirtualDesktopIDs, CurrentVirtualDesktop, 16 bytes per desktop).
#pragma once

#include <expected>

#include "platform/com.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform {

class VirtualDesktopManager {
 public:
  // CoCreateInstance(CLSID_VirtualDesktopManager, CLSCTX_ALL): CO_E_NOTINITIALIZED on a thread
  // that has not initialised COM.
  static std::expected<VirtualDesktopManager, HResult> create();

  // IsWindowOnCurrentVirtualDesktop: S_OK with the answer in `on_current`, or a failure
  // (E_INVALIDARG for a handle that is not a top-level window) that leaves it untouched.
  HResult is_window_on_current_virtual_desktop(Hwnd hwnd, bool* on_current) const;

 private:
  VirtualDesktopManager() = default;
};

}  // namespace velmoth::platform
