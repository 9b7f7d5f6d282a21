// Where the web-view host meets the simulated desktop: each window of the host is also a
// top-level window of the desk (handle, class, rectangle, visibility, owner process), and the
// desk is the truth for monitors. The desk implements this (desk/host_bridge.hpp).
#pragma once

#include <cstdint>
#include <memory>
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
  // A new top-level window of this process; answers its handle.
  virtual std::int64_t add_window(const std::string& label, const std::string& title,
                                  const DeskWindowState& state) = 0;
  virtual void update_window(std::int64_t handle, const DeskWindowState& state) = 0;
  virtual void remove_window(std::int64_t handle) = 0;
  virtual void set_foreground(std::int64_t handle) = 0;
  virtual std::vector<MonitorInfo> monitors() const = 0;
};

}  // namespace velmoth::platform::webview_host
