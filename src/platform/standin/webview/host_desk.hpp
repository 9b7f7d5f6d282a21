// Where the web-view host meets the simulated desktop, and the host's only way to it: each
// window of the host is also a top-level window of this process on the desk (handle, class,
// rectangle, visibility, owner process), the desk is then the truth for the windows' geometry
// and visibility and for the monitors, and the host hears when the program changes its
// windows there. The desk implements this (desk/host_bridge.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/webview.hpp"

namespace velmoth::platform::webview_host {

struct DeskWindowState {
  WindowRect rect;  // outer rectangle, physical pixels
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool topmost = false;
};

class HostDesk {
 public:
  virtual ~HostDesk() = default;
  // A new top-level window of this process, made on the calling thread (the host's main
  // thread), which then owns it; class "VelmothWebView", the given title. Answers its handle.
  virtual std::int64_t add_window(const std::string& label, const std::string& title,
                                  const DeskWindowState& state) = 0;
  // The browser moved, showed or hid the window: the desk follows without telling the host.
  virtual void update_window(std::int64_t handle, const DeskWindowState& state) = 0;
  virtual void remove_window(std::int64_t handle) = 0;
  virtual void set_foreground(std::int64_t handle) = 0;
  // The primary monitor first.
  virtual std::vector<MonitorInfo> monitors() const = 0;
  // The window's state as the desk holds it now; nothing once it is gone from the desk
  // (another program closed it).
  virtual std::optional<DeskWindowState> window_state(std::int64_t handle) const = 0;
  // Called, outside the desk's lock and on the thread that made the change, for each of this
  // process's windows whose rectangle, visibility, state or place in the z-order may have
  // changed. One observer at a time; nullptr removes it.
  virtual void set_window_observer(std::function<void(std::int64_t handle)> observer) = 0;
  // Opens the desk's control endpoint for outside tools (desk/remote_control.hpp) for as long
  // as this lives; a failure is logged. Only the program's host asks, once, at its start.
  virtual void open_control_endpoint() = 0;
  // Where the desk's screen picture (desk/picture.hpp) gets the program's windows from:
  // `capture` answers a window's page as PNG bytes, or nothing. Called outside the desk's lock
  // on the thread that asks for the picture. One at a time; nullptr removes it.
  virtual void set_window_capture(std::function<std::optional<std::string>(std::int64_t handle)> capture) = 0;
};

// The desk's side of the seam.
std::unique_ptr<HostDesk> make_host_desk();

}  // namespace velmoth::platform::webview_host
