/*
 * Hides Windows' own taskbars and brings them back. A hide first saves the shell's taskbar state
 * to a file, then asks for auto-hide and hides the window; taskbar_restore reads that file, undoes
 * both steps and deletes it. Hiding needs a living guard, and check_guard_rehide restores the
 * taskbar when a recorded guard has gone. The wish to hide is kept apart from what is on screen,
 * so later checks and the end of a peek can hide again. Window changes go through one shared lock,
 * and the bars are placed again after a switch because the work area moves.
 */
#include "bar/taskbar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <thread>

#include "bar/bar_windows.hpp"
#include "bar/bars.hpp"
#include "bar/strips.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "core/process_identity.hpp"
#include "core/store.hpp"
#include "platform/display.hpp"
#include "platform/files.hpp"
#include "platform/message.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

using platform::Hwnd;

// Any program can register a window class of this name, so each_explorer_window also checks which
// process owns the window.
constexpr std::string_view kTrayClass = "Shell_TrayWnd";
constexpr std::string_view kSecondaryTrayClass = "Shell_SecondaryTrayWnd";
// The restore file holds a few digits; anything much longer is not one.
constexpr std::uint64_t kMaxRestoreFileBytes = 4096;

std::atomic<Hwnd> g_cached_tray{0};

std::mutex& shown_since_mutex() {
  static std::mutex m;
  return m;
}
// Read and write this under shown_since_mutex; the function hands out a bare reference and takes
// no lock itself.
std::optional<std::chrono::steady_clock::time_point>& shown_since_value() {
  static std::optional<std::chrono::steady_clock::time_point> v;
  return v;
}

// The full image path of the process that owns `hwnd`, lower-cased; empty when it cannot be read.
std::string window_image_lower(Hwnd hwnd) {
  const auto owner = platform::get_window_thread_process_id(hwnd);
  if (owner.process_id == 0) return {};
  return lower_case(process_image_path_of(owner.process_id));
}

// The leading backslash makes the whole file name count: `c:\tools\myexplorer.exe` does not match.
// An unreadable path is empty and does not match either.
bool is_explorers(Hwnd hwnd) { return window_image_lower(hwnd).ends_with("\\explorer.exe"); }

// Every top-level window of `cls` that belongs to Explorer, in FindWindowExW's order.
void each_explorer_window(std::string_view cls, const std::function<bool(Hwnd)>& take) {
  // Each search continues after the window found last, and 0 starts it. `take` returns false to
  // stop early.
  Hwnd after = 0;
  while ((after = platform::find_window_ex(0, after, std::string(cls), std::nullopt)) != 0) {
    if (is_explorers(after) && !take(after)) return;
  }
}

// Both calls are asynchronous, so an Explorer that does not respond cannot block this thread. The
// zeros are ignored because of SWP_NOMOVE and SWP_NOSIZE.
void show_on_top(Hwnd hwnd) {
  (void)platform::show_window_async(hwnd, platform::kSW_SHOWNA);
  (void)platform::set_window_pos(hwnd, platform::kHWND_TOPMOST, 0, 0, 0, 0,
                                 platform::kSWP_ASYNCWINDOWPOS | platform::kSWP_NOACTIVATE |
                                     platform::kSWP_NOMOVE | platform::kSWP_NOSIZE);
}

std::string monitor_device_of(Hwnd hwnd) {
  const auto monitor = platform::monitor_from_window(hwnd, platform::kMONITOR_DEFAULTTONEAREST);
  const auto info = platform::get_monitor_info(monitor);
  return info ? info->device : std::string();
}

}  // namespace

std::vector<Hwnd> find_shell_window() {
  if (const Hwnd cached = g_cached_tray.load(); cached != 0) {
    // Handles die when Explorer restarts and Windows may reuse their numbers, so the cached one
    // must still be a window of the tray class; otherwise the search runs again.
    if (platform::is_window(cached) && platform::get_class_name(cached) == kTrayClass) return {cached};
  }
  Hwnd found = 0;
  each_explorer_window(kTrayClass, [&](Hwnd h) {
    found = h;
    return false;
  });
  if (found == 0) return {};
  g_cached_tray.store(found);
  return {found};
}

namespace {

// Call this with taskbar_window_lock held, except after show_taskbar_within has run out of time.
// The moment of showing is recorded in its own short lock, so taskbar_shown_since never waits for
// the window calls.
void show_taskbar_locked(bool show) {
  {
    std::lock_guard since(shown_since_mutex());
    shown_since_value() = show ? std::optional(std::chrono::steady_clock::now()) : std::nullopt;
  }
  for (Hwnd h : find_shell_window()) {
    if (show) {
      show_on_top(h);
    } else {
      (void)platform::show_window_async(h, platform::kSW_HIDE);
    }
  }
}

}  // namespace

void show_taskbar(bool show) {
  std::lock_guard windows(taskbar_window_lock());
  show_taskbar_locked(show);
}

// For callers that must not wait indefinitely. With 100 ms it tries the lock about every 20 ms and
// then changes the taskbar even without it; the result tells whether the lock was held. With 0 it
// tries once.
bool show_taskbar_within(bool show, std::chrono::milliseconds most) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  std::unique_lock windows(taskbar_window_lock(), std::try_to_lock);
  while (!windows.owns_lock() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    windows.try_lock();
  }
  show_taskbar_locked(show);
  return windows.owns_lock();
}

void set_taskbar_state(std::uint32_t state) {
  platform::AppBarData data;
  data.lparam = state;
  const auto tray = find_shell_window();
  data.hwnd = tray.empty() ? 0 : tray.front();
  (void)platform::sh_app_bar_message(platform::kABM_SETSTATE, data);
}

void show_secondary_taskbars(const std::vector<std::string>& devices) {
  std::lock_guard windows(taskbar_window_lock());
  struct Kept {
    Hwnd hwnd;
    std::string device;
  };
  // The windows are collected before any is changed, because raising one alters the order in which
  // the search walks them and could skip or repeat a window.
  std::vector<Kept> kept;
  each_explorer_window(kSecondaryTrayClass, [&](Hwnd h) {
    kept.push_back({h, monitor_device_of(h)});
    return true;
  });
  for (const auto& [hwnd, device] : kept) {
    // A taskbar is hidden on the listed monitors and shown on all others, so an empty list brings
    // every one back. A monitor whose name cannot be read gives an empty name, which normally
    // matches nothing, and its taskbar is shown.
    const bool on_bar = std::find(devices.begin(), devices.end(), device) != devices.end();
    const bool visible = platform::is_window_visible(hwnd);
    if (on_bar && visible) {
      (void)platform::show_window_async(hwnd, platform::kSW_HIDE);
    } else if (!on_bar && !visible) {
      show_on_top(hwnd);
    }
  }
}

std::string taskbar_before_path() { return data_file("taskbar-before.txt"); }

std::optional<std::uint32_t> parse_taskbar_before(std::string_view text) {
  return parse_u32_decimal(trim_white_space(text));
}

// Works without a file too: the windows are shown and the auto-hide state is left alone. The file
// is deleted last, so an interrupted restore can be repeated, and its absence lets the next hide
// record a fresh state.
void taskbar_restore() {
  const std::string path = taskbar_before_path();
  if (const auto text = platform::read_file(path, kMaxRestoreFileBytes)) {
    if (const auto state = parse_taskbar_before(*text)) set_taskbar_state(*state);
  }
  show_taskbar(true);
  show_secondary_taskbars({});
  (void)platform::delete_file(path);
}

// This mutex is not recursive: show_taskbar and show_secondary_taskbars take it themselves and
// would deadlock if called by a thread that already holds it.
std::mutex& taskbar_window_lock() {
  static std::mutex m;
  return m;
}

std::optional<std::chrono::steady_clock::time_point> taskbar_shown_since() {
  std::lock_guard since(shown_since_mutex());
  return shown_since_value();
}

// Holds what was asked for, not what is on screen: it can be true while the program stands down or
// has no guard and the taskbar is visible.
std::atomic<bool>& taskbar_wanted_hidden() {
  static std::atomic<bool> wanted{false};
  return wanted;
}

}  // namespace velmoth

namespace velmoth {
namespace {

// How often and how many times `set_taskbar_hidden` looks whether the guard start has finished.
constexpr auto kGuardStartPoll = std::chrono::milliseconds(10);
// 300 polls of 10 ms make the longest wait about 3 seconds.
constexpr int kGuardStartPolls = 300;

std::uint32_t taskbar_state() {
  platform::AppBarData data;
  return static_cast<std::uint32_t>(platform::sh_app_bar_message(platform::kABM_GETSTATE, data));
}

// Records the state found before the first hide; false when the file is needed and cannot be
// written. An existing file is kept: it holds the state from before an earlier hide, which a
// restart or a crash since then must not replace with the auto-hide state the hide left.
bool record_taskbar_before(std::uint32_t state) {
  const std::string path = taskbar_before_path();
  if (platform::file_info(path)) return true;
  return save_json(path, std::to_string(state)).has_value();
}

void wait_for_guard_start(Bars& bars) {
  if (!bars.guard.start_done) return;
  for (int poll = 0; poll < kGuardStartPolls && !bars.guard.start_done(); ++poll) {
    std::this_thread::sleep_for(kGuardStartPoll);
  }
}

bool any_taskbar_visible() {
  const auto windows = find_shell_window();
  return std::any_of(windows.begin(), windows.end(), [](Hwnd h) { return platform::is_window_visible(h); });
}

}  // namespace

// A callback that was never set counts as no guard, and the taskbar is then not hidden.
bool guard_alive(Bars& bars) { return bars.guard.alive && bars.guard.alive(); }

// The order matters: the old state must be on disk before auto-hide replaces it, or
// taskbar_restore could not bring it back. If the file cannot be written, nothing is hidden.
void taskbar_hide(Bars& bars) {
  if (!guard_alive(bars)) return;
  // Without Explorer there is no state to record; the messages below then address no window.
  if (!find_shell_window().empty() && !record_taskbar_before(taskbar_state())) {
    log_line("taskbar: the restore file could not be written; Windows' taskbar stays");
    return;
  }
  // Hiding the window alone would leave its strip reserved; auto-hide is what releases the space.
  set_taskbar_state(platform::kABS_AUTOHIDE);
  show_taskbar(false);
  // The state is read back, as the request itself reports no refusal. The exchange logs a change
  // from accepted to refused once, not every repeated hide.
  const bool refused = (taskbar_state() & platform::kABS_AUTOHIDE) == 0;
  if (!bars.autohide_refused.exchange(refused) && refused) {
    log_line("taskbar: auto-hide was asked and Windows kept it off: its strip stays reserved");
  }
}

void apply_taskbar_hidden(Bars& bars, bool hide) {
  // Stored before the stand-down check, so the wish is kept even when nothing is done about it
  // now.
  taskbar_wanted_hidden().store(hide);
  if (bars.stand_down.load()) return;
  if (hide) {
    // Hidden whatever the wait gave: without a guard the hide does nothing.
    wait_for_guard_start(bars);
    taskbar_hide(bars);
  } else {
    taskbar_restore();
  }
  // The work area follows the taskbar: every strip is reserved and every bar placed again.
  replace_main_bars(bars);
  // replace_main_bars covers the dock and the vask; extra windows need their own strips reserved
  // again.
  if (!bar_windows(bars).empty()) {
    hide_secondary_taskbars(bars);
    place_extra_bars(bars, true);
  }
}

void check_guard_rehide(Bars& bars) {
  if (bars.stand_down.load() || bars.hang_shows_taskbar.load()) return;
  // A guard that is recorded but not alive has ended unexpectedly. Clearing the record keeps the
  // next check from handling the same end twice.
  if (bars.guard.recorded && bars.guard.recorded() && !guard_alive(bars)) {
    if (bars.guard.clear) bars.guard.clear();
    // With the record gone the hide in apply_taskbar_hidden does nothing: the taskbar stays
    // back and the strips are reserved beside it.
    taskbar_restore();
    apply_taskbar_hidden(bars, taskbar_wanted_hidden().load());
    // The first end finds false and starts the guard once more; a second end finds true and leaves
    // the taskbar back.
    const bool tried_before = bars.guard_restart_tried.exchange(true);
    log_line(fmt::format("guard: ended mid-session; Windows' taskbar is back{}",
                         tried_before ? " and stays" : ", one restart tried"));
    if (!tried_before && bars.guard.start) bars.guard.start();
  }
  if (!taskbar_wanted_hidden().load()) return;
  // The taskbar can reappear on its own, for example when Explorer restarts. taskbar_hide checks
  // the guard again before it acts.
  if (any_taskbar_visible()) taskbar_hide(bars);
  if (!bar_windows(bars).empty()) hide_secondary_taskbars(bars);
}

std::optional<std::thread> peek_taskbar(Bars& bars, std::uint64_t secs) {
  // Clearing the wish keeps check_guard_rehide from hiding the taskbar during the peek. A second
  // peek meanwhile finds false and starts no other thread.
  if (!taskbar_wanted_hidden().exchange(false)) return std::nullopt;
  show_taskbar(true);
  // Seconds above the signed 64-bit maximum are capped, so the cast cannot turn them into a
  // negative wait.
  const auto wait = std::chrono::seconds(
      static_cast<std::int64_t>(std::min<std::uint64_t>(secs, std::numeric_limits<std::int64_t>::max())));
  // The thread holds shared ownership of Bars, which therefore outlives the wait even when the
  // thread is detached.
  auto thread = spawn_thread("velmoth-peek", [keep = bars.shared_from_this(), wait] {
    std::this_thread::sleep_for(wait);
    // Set before the check, which returns without hiding while the wish is false.
    taskbar_wanted_hidden().store(true);
    check_guard_rehide(*keep);
  });
  if (!thread) panic("velmoth-peek");
  return std::move(*thread);
}

// The message number comes from a registered name, so the host must register the same string to
// recognise it.
void post_tray_fast(Bars& bars) {
  if (!bars.neighbours.tray_host_window) return;
  const Hwnd host = bars.neighbours.tray_host_window();
  if (host == 0) return;
  if (bars.neighbours.tray_interval_ms && bars.neighbours.tray_interval_ms() == 2'000) return;
  (void)platform::post_message(host, platform::register_window_message("VelMothTrayFast"), 0, 0);
}

void install_taskbar_commands(CommandHandlers& h, std::shared_ptr<Bars> bars) {
  h.set_taskbar_hidden = [bars](Call&, SetTaskbarHiddenArgs& a) -> Outcome {
    apply_taskbar_hidden(*bars, a.hide);
    return Answer(nullptr);
  };
  h.peek_taskbar = [bars](Call&, PeekTaskbarArgs& a) -> Outcome {
    // Detached so that the answer does not wait for the peek to end; destroying a thread that is
    // still joinable would terminate the program.
    if (auto thread = peek_taskbar(*bars, a.secs)) thread->detach();
    return Answer(nullptr);
  };
}

}  // namespace velmoth
