// SEAM: where the web-view host meets the simulated desktop. Each window of the host is also
// a top-level window of the desk (handle, class, rectangle, visibility, owner process), and
// the desk is the truth for monitors. Until the desk offers its window records to the host,
// the host keeps them itself through this small interface (LocalHostDesk); the desk's
// implementation replaces it without touching the host.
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

// The host's own records: handles counted up, one 1920 x 1080 monitor at scale 1.
std::unique_ptr<HostDesk> make_local_host_desk();

}  // namespace velmoth::platform::webview_host
