// The shell's ToggleDesktop over the simulated windows: the first toggle minimises every
// visible top-level window of the programs (tool windows, the shell's own and this program's
// are left alone, as the taskbar and the dock stay); the next one restores those it minimised
// that are still minimised.
#include "platform/shell_dispatch.hpp"

#include <mutex>
#include <vector>

#include "platform/standin/desk/state.hpp"

namespace velmoth::platform {
namespace {

struct DesktopToggle {
  std::vector<Hwnd> minimised;
  bool shown = false;  // the desktop is shown (windows were minimised by a toggle)
};

DesktopToggle& toggle_state() {
  static auto* t = new DesktopToggle;
  return *t;
}

bool is_shell_class(const std::string& cls) {
  return cls == "Progman" || cls == "WorkerW" || cls == "Shell_TrayWnd" || cls == "Shell_SecondaryTrayWnd";
}

class SimShellDispatch final : public ShellDispatch {
 public:
  HResult toggle_desktop() override {
    auto l = desk::lock();
    desk::Desk& k = desk::d();
    auto& t = toggle_state();
    if (t.shown) {
      for (const Hwnd h : t.minimised) {
        auto* w = desk::find(k, h);
        if (w != nullptr && w->minimized) desk::apply_show(k, h, kSW_RESTORE, k.own_pid);
      }
      t.minimised.clear();
      t.shown = false;
      return kS_OK;
    }
    std::vector<Hwnd> targets;
    for (const auto& [h, w] : k.windows)
      if (w.top_level() && w.visible && !w.minimized && w.pid != k.own_pid && w.owner == 0 &&
          (w.ex_style & kWS_EX_TOOLWINDOW) == 0 && !is_shell_class(w.cls))
        targets.push_back(h);
    for (const Hwnd h : targets) desk::apply_show(k, h, kSW_MINIMIZE, k.own_pid);
    t.minimised = std::move(targets);
    t.shown = true;
    return kS_OK;
  }
};

}  // namespace

std::expected<std::unique_ptr<ShellDispatch>, HResult> create_shell_dispatch() {
  if (!com_apartment()) return std::unexpected(kCO_E_NOTINITIALIZED);
  return std::unique_ptr<ShellDispatch>(std::make_unique<SimShellDispatch>());
}

}  // namespace velmoth::platform
