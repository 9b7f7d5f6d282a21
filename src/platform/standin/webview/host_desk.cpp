/*
 * An in-memory desk: it hands out handles, keeps the last state written for each window in a map,
 * and reports a single fixed monitor.
 */
#include "platform/standin/webview/host_desk.hpp"

#include <map>

namespace velmoth::platform::webview_host {
namespace {

class LocalHostDesk final : public HostDesk {
 public:
  std::int64_t add_window(const std::string&, const std::string&, const DeskWindowState& state) override {
    const std::int64_t handle = next_;
    next_ += 4;  // window handles are multiples of four, as Windows hands them out
    windows_[handle] = state;
    return handle;
  }
  void update_window(std::int64_t handle, const DeskWindowState& state) override {
    // An unknown or removed handle is ignored; writing through the map's index would bring it
    // back.
    if (auto it = windows_.find(handle); it != windows_.end()) it->second = state;
  }
  void remove_window(std::int64_t handle) override { windows_.erase(handle); }
  void set_foreground(std::int64_t handle) override { foreground_ = handle; }
  std::vector<MonitorInfo> monitors() const override {
    // The work area equals the whole monitor, so a maximised window measures 1920 by 1080.
    return {MonitorInfo{.name = "\\\\.\\DISPLAY1", .x = 0, .y = 0, .width = 1920, .height = 1080,
                        .work_x = 0, .work_y = 0, .work_width = 1920, .work_height = 1080, .scale = 1.0}};
  }

 private:
  // Itself a multiple of four, so steps of four keep the rule: 0x20010, then 0x20014.
  std::int64_t next_ = 0x20010;
  std::int64_t foreground_ = 0;
  std::map<std::int64_t, DeskWindowState> windows_;
};

}  // namespace

std::unique_ptr<HostDesk> make_local_host_desk() { return std::make_unique<LocalHostDesk>(); }

}  // namespace velmoth::platform::webview_host
