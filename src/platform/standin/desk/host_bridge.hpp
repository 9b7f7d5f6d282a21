// Where the web-view host meets the desk: its windows become top-level windows of this
// process on the desk (the desk is then the truth for their geometry and visibility), the
// host learns when the program changes them, and it reads the monitors from the desk.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/standin/webview/host_desk.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform::desk {

// The desk's side of the host seam. Windows are made on the calling thread (the host's main
// thread), which then owns them; the class name is "VelmothWebView", the title the window's.
std::unique_ptr<webview_host::HostDesk> make_desk_host_desk();

// Called, outside the desk's lock and on the thread that made the change, for each of the
// program's own windows whose rectangle, visibility, state or place in the z-order may have
// changed. The host re-reads the window (get_window_rect, is_window_visible...) and mirrors
// it to the browser. nullptr removes it.
void set_own_window_observer(std::function<void(Hwnd)> observer);

// The host's window state as the desk holds it now.
webview_host::DeskWindowState desk_window_state(Hwnd h);

}  // namespace velmoth::platform::desk
