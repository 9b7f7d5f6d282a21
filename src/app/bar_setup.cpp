#include "app/bar_setup.hpp"

#include <fmt/format.h>

#include <future>
#include <memory>

#include "app/guard.hpp"
#include "app/on_main.hpp"
#include "app/program_state.hpp"
#include "base/panic.hpp"
#include "core/log.hpp"

namespace velmoth {
namespace {

enum class WindowsBuilt { yes, failed, no_handle };

// The dock and vask windows and their handles; main thread.
WindowsBuilt build_windows(Application& app) {
  for (const auto& w : app.config().windows) {
    if (w.label != "bar" && w.label != "top") continue;
    if (auto made = app.create_declared_window(w.label); !made) {
      // The web-view runtime's message box with the error joins here with the start-up checks.
      log_line(fmt::format("bars: the {} window failed ({})", w.label, made.error()));
      return WindowsBuilt::failed;
    }
  }
  log_once_uptime("bar windows built");
  // The stand-down flag (remote sessions) and the tray host's taskbar target are set here
  // once the taskbar code is built.
  auto& handles = bar_window_handles();
  for (auto [label, slot] : {std::pair{"bar", &handles.bar}, std::pair{"top", &handles.top}}) {
    if (!app.host().has_window(label)) panic(std::string(label) + " window");
    auto handle = app.host().native_handle(label);
    if (!handle) {
      log_line(fmt::format("bars: start failed ({})", handle.error()));
      return WindowsBuilt::no_handle;
    }
    // A first handle registers the window as an app bar once the app-bar code is built.
    (void)slot->exchange(*handle);
  }
  return WindowsBuilt::yes;
}

}  // namespace

BarWindowHandles& bar_window_handles() {
  static BarWindowHandles handles;
  return handles;
}

void build_bars(Application& app) {
  if (program_state().bars_started.exchange(true)) return;
  const auto built = on_main<WindowsBuilt>(app, [&app] { return build_windows(app); });
  if (!built || *built == WindowsBuilt::failed) return;
  if (*built == WindowsBuilt::yes) {
    // The service threads start here in this order as their subsystems are built: windows,
    // hits (bar), the multi-monitor task, top, tiles, the output-switch probe, toasts, badges,
    // osd, bright, tray, cal, wsl, agents, claude-usage, keys, the Start-menu watches and the
    // shortcut scan, shelf and the pinned-taskbar watch; before them the preference switches
    // are read from config.json. The guard starts last.
    start_guard_thread();
  }
  log_once_uptime("services started");
}

}  // namespace velmoth
