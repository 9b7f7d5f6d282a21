#include "app/exit_sequence.hpp"

#include <exception>

#include "app/hand_over.hpp"
#include "app/program_state.hpp"
#include "bar/bars.hpp"
#include "bar/strips.hpp"
#include "bar/taskbar.hpp"
#include "bar/winevent_hooks.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "day/screen_time.hpp"
#include "maint/install_at_exit.hpp"
#include "media/volume_osd.hpp"
#include "platform/display.hpp"
#include "platform/env.hpp"
#include "platform/win_types.hpp"
#include "platform/window.hpp"
#include "terminal/terminal.hpp"
#include "tray/dnd.hpp"

namespace velmoth {

InstallerExit installer_exit(Application& app) {
  InstallerExit e;
  e.shutting_down = platform::get_system_metrics(platform::kSM_SHUTTINGDOWN) != 0;
  e.relaunching = program_state().restarting.load();
  e.user_quit = app.services().quit_requested.load();
  e.temp = platform::get_env("TEMP").value_or("");
  e.stop_guard = stop_guard;
  return e;
}

void on_run_event(Application& app, RunEvent& event) {
  const bool bars = program_state().bars_started.load();
  switch (event.kind) {
    case RunEvent::Kind::ExitRequested:
      if (!event.code && !bars) event.prevent_exit();
      break;
    case RunEvent::Kind::Exit:
      // The configuration's calls still queued (a save the page asked for just before) are
      // written first, within kExitJobWait.
      run_exit_steps({{"configuration", [] { (void)AsyncRuntime::instance().wait_in_order(kExitJobWait); }}});
      if (bars) run_exit_steps(exit_steps());
      // Last of all, also when the bars were never set up.
      run_exit_steps({{"installer", [&app] { launch_pending_installer(installer_exit(app)); }}});
      break;
    case RunEvent::Kind::Ready: break;
  }
}

std::vector<ExitStep> exit_steps() {
  // First the day's screen time, charged up to now and written; then the terminal's sessions,
  // so that no shell outlives the program, before the hook threads' WM_QUIT. The pending installer follows
  // these steps (on_run_event), also when the bars were never set up.
  std::vector<ExitStep> steps;
  steps.push_back({"screen time", [] { day::program_screen_time().save(); }});
  steps.push_back({"terminal sessions", [] {
                     term_close_all();
                     log_line("exit: terminal sessions ended");
                   }});
  steps.push_back({"hook threads", quit_hook_threads});
  // Programs add their icons to Explorer again, which already holds them through the relay.
  steps.push_back({"tray host", [] { stop_tray_host(*program_bars()); }});
  steps.push_back({"volume flyout", restore_volume_flyout});
  // Given back when the program holds it: the undo job on the MTA worker, waited for within
  // kExitJobWait, so that a worker that never answers cannot keep the later steps from running.
  steps.push_back({"do not disturb", [] {
                     restore_dnd_at_exit(static_cast<std::uint32_t>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(kExitJobWait).count()));
                   }});
  steps.push_back({"bar windows", release_bar_windows});
  // The wish ends with the program: the window-events thread runs on until the process ends and
  // would otherwise hide the taskbar again when it sees it shown.
  steps.push_back({"taskbar", [] {
                     if (taskbar_wanted_hidden().exchange(false)) taskbar_restore();
                   }});
  return steps;
}

void run_exit_steps(const std::vector<ExitStep>& steps) {
  for (const auto& step : steps) {
    try {
      step.run();
    } catch (const std::exception& e) {
      log_line(std::string("exit: ") + std::string(step.name) + " failed (" + e.what() + ")");
    }
  }
}

void release_bar_windows() {
  const auto bars = program_bars();
  std::vector<platform::Hwnd> windows = {bars->dock.window.load(), bars->vask.window.load()};
  // The windows of further monitors, copied under the registry's lock and released after it.
  for (const BarEntry& e : bars->registry.copy()) windows.push_back(e.window);
  for (const platform::Hwnd hwnd : windows) {
    if (hwnd == 0) continue;
    (void)platform::show_window(hwnd, platform::kSW_HIDE);
    platform::AppBarData data;
    data.hwnd = hwnd;
    (void)platform::sh_app_bar_message(platform::kABM_REMOVE, data);
  }
}

}  // namespace velmoth
