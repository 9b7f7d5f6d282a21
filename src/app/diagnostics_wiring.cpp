/*
 * Supplies the callbacks through which the hang watchdog and the performance thread reach the rest
 * of the program. The application is captured weakly and locked anew on each call, so the hooks do
 * not prolong its life and find nothing to act on once it is gone.
 */
#include "app/diagnostics_wiring.hpp"

#include <thread>

#include "app/app_config.hpp"
#include "app/program_state.hpp"
#include "apps/menu_popup.hpp"
#include "bar/bars.hpp"
#include "bar/taskbar.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "maint/perf_log.hpp"
#include "media/idle.hpp"

namespace velmoth {

HangHooks program_hang_hooks(std::weak_ptr<Application> app) {
  HangHooks h;
  // False tells the caller that the work was not queued. The locked pointer keeps the application
  // alive until the post returns.
  h.post = [app](std::function<void()> work) {
    const auto a = app.lock();
    if (!a || a->loop().quitting()) return false;
    a->loop().post(std::move(work));
    return true;
  };
  h.uptime_ms = [] { return uptime_ms(); };
  h.idle_ms = [] { return idle_ms(); };
  h.menu_open = [] { return menu_open(); };
  h.sleep_step = [](std::chrono::milliseconds d) { hang_wake().sleep(d); };
  h.sleep_poll = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  h.record = [app](std::uint64_t silence) {
    const auto a = app.lock();
    if (!a) return;
    write_hang_record(hang_record(now_secs(), silence, program_version(), a->services().ring), silence);
  };
  h.show_taskbar = [] {
    // Set before the taskbar is shown, so that taskbar_back finds the flag even when the wait
    // below runs out. The exchange there clears it, so one showing leads to one rehide check.
    program_bars()->hang_shows_taskbar.store(true);
    // The silent main thread may hold the taskbar window lock: wait a second at most.
    if (!show_taskbar_within(true, std::chrono::seconds(1)))
      log_line("hang: the taskbar window lock stayed held; Windows' taskbar shown without it");
    log_line("hang: main thread silent 30 s, Windows' taskbar shown until it answers");
  };
  h.taskbar_back = [] {
    const auto bars = program_bars();
    if (bars->hang_shows_taskbar.exchange(false)) check_guard_rehide(*bars);
  };
  return h;
}

std::function<void()> hang_watch_body(std::weak_ptr<Application> app) {
  return [app] { run_hang_watch(program_hang_hooks(app)); };
}

std::function<void()> perf_body() {
  return [] { run_perf_thread(program_perf_hooks([] { return idle_ms(); })); };
}

}  // namespace velmoth
