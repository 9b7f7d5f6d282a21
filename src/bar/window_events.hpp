// The window-events thread `velmoth-windows`: the bars' clock and switchboard. Hooks and hidden
// windows all over the program report what happened to windows, the screen and the session as
// small messages on one channel; this thread debounces them and acts: it hides the bars while a
// full-screen app is in front, keeps the bars on top and on their strips, runs the taskbar watch,
// the strip recovery and the safety net, sends the dock windows their window lists when they
// changed and tells the pages `resumed`.
//
// One thread owns all of its state; other threads only send messages (send_window_event) and
// flip the coalescing flags. It never ends while the process runs (a test's thread ends with its
// WindowEventsThread).
//
// While mode rules are on it tells the vask which app is in front (`fg-app`).
//
// What belongs to other subsystems comes through WindowEventsLater (empty: the step is skipped):
// the hook threads' start, screen time, `kblayout`, the wallpaper and the re-binding of the
// show/hide hook.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bar/bar_windows.hpp"
#include "bar/bars.hpp"
#include "bar/mode_rules.hpp"
#include "bar/strips.hpp"
#include "core/service_hooks.hpp"

namespace velmoth {

// Sends a message to the thread from any thread, never blocking; dropped while no thread takes
// messages. Windows changed and shown (one flag), redraw and moved have a coalescing flag: the
// message is sent only when the flag was clear and the flag stays set until the matching timer
// fires, so at most one message of the kind waits. `code` means something for `session` only.
void send_window_event(WindowEventMessage kind, std::uint32_t code = 0);

// Empties the sender slot: from now on messages are dropped and the thread lives on its
// deadlines alone (the slow tick). The WinEvent hook thread calls this when it cannot hook.
void disconnect_window_events();

// The file name of the foreground window's process image, trimmed and lower-cased; nothing when
// there is no foreground window, its process is 0 or this process, or the name is empty.
std::optional<std::string> foreground_exe();

// When the system last resumed from sleep (ms since 1970; 0 before the first resume).
std::atomic<std::uint64_t>& resume_time_ms();

// The thread's time: the program's steady clock, or a test's virtual one.
class WindowEventsClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~WindowEventsClock() = default;
  virtual time_point now() = 0;
  // Waits until `until` has come, or returns early once wake() was called; a wake() that came
  // since the previous wait ended ends the next one at once.
  virtual void wait_until(time_point until) = 0;
  virtual void wake() = 0;
  // Waits for `d` whatever is sent meanwhile (the safety net's pause).
  virtual void sleep_for(std::chrono::milliseconds d) = 0;
};
std::shared_ptr<WindowEventsClock> steady_window_events_clock();

// One debounce timer. While a burst is on (`first` set) its deadline is first + d1, or last + d2
// when that is later; when it fires the coalescing flag is cleared, the burst ends and `last`
// becomes the firing time.
struct DebounceTimer {
  using time_point = std::chrono::steady_clock::time_point;
  DebounceTimer(std::chrono::milliseconds delay, std::chrono::milliseconds spacing, std::atomic<bool>* flag)
      : d1(delay), d2(spacing), flag(flag) {}
  std::chrono::milliseconds d1;
  std::chrono::milliseconds d2;
  std::atomic<bool>* flag;
  std::optional<time_point> first;
  std::optional<time_point> last;

  void start(time_point now) {
    if (!first) first = now;
  }
  std::optional<time_point> deadline() const;
  // Fires when `now` has reached the deadline; true when it fired.
  bool fire(time_point now);
};

// What the thread calls of the rest of the bar code: the real functions (window_events_bar_calls)
// in the program; a test replaces those whose calls it wants to see.
struct WindowEventsCalls {
  using time_point = std::chrono::steady_clock::time_point;
  std::function<void(Bars&)> taskbar_watch;  // check_guard_rehide
  std::function<void(Bars&)> post_tray_fast;
  std::function<bool(Bars&, platform::Hwnd dock)> show_hide_main_bar;
  std::function<bool(Bars&)> show_hide_extra_bars;
  std::function<bool(Bars&)> bars_visible;
  std::function<void(platform::Hwnd)> raise_bar;
  std::function<bool()> is_remote_session;
  std::function<void(Bars&)> stand_down;
  std::function<void(Bars&)> come_back;
  std::function<void(Bars&, Recovery&, time_point now)> run_recovery;
  std::function<void(Bars&, SafetyNet&, time_point now,
                     const std::function<void(std::chrono::milliseconds)>& sleep)>
      run_safety_net;
  std::function<void(Bars&, platform::Hwnd, std::int32_t w, std::int32_t h, bool show)> place_dock;
  std::function<void(Bars&, platform::Hwnd, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                     bool show)>
      place_dock_island;
  std::function<void(Bars&)> replace_main_bars;
  std::function<std::vector<MonitorRecord>()> monitor_records;
  std::function<void(Bars&)> start_bar_windows_sync;
  std::function<void(Bars&, bool reserve_again)> place_extra_bars;
  std::function<std::vector<BarWindowView>(Bars&)> bar_windows;
};
WindowEventsCalls window_events_bar_calls();

// Neighbours that do not exist yet; an empty hook skips its step.
struct WindowEventsLater {
  // Start: the cursor hook thread and the WinEvent hook thread (which calls
  // disconnect_window_events when it cannot hook).
  std::function<void()> start_hook_threads;
  // Foreground changed (kind 2), first: screen time's charge, the input target's memory.
  std::function<void()> foreground_changed;
  // Each pass: `kblayout` when the input target's layout changed.
  std::function<void()> keyboard_layout;
  // The tick, before the taskbar watch: screen time.
  std::function<void()> screen_time_tick;
  // The tick, after the taskbar watch: re-binding the show/hide hook to Explorer.
  std::function<void()> rehook_show_hide;
  // The tick, last: the wallpaper worker and `wallpaper`.
  std::function<void()> wallpaper;
};

struct WindowEventsOptions {
  std::shared_ptr<WindowEventsClock> clock;  // nothing: the steady clock
  WindowEventsCalls calls = window_events_bar_calls();
  WindowEventsLater later;
  // The mode-rules switch and the last `fg-app` name, shared with `set_mode_rules`; nothing: no
  // `fg-app` is sent.
  std::shared_ptr<ModeRules> mode_rules;
  // Which app is in front (default: foreground_exe).
  std::function<std::optional<std::string>()> foreground_app;
  // Called on the thread with each message it takes from the channel (what coalescing let
  // through); the program leaves it empty.
  std::function<void(WindowEventMessage, std::uint32_t code)> taken;
};

// A running `velmoth-windows`. Starting it makes the channel and puts its sending end in the slot
// (replacing an earlier one); ending it (tests only) stops the thread and empties the slot if it
// still holds this thread's channel.
class WindowEventsThread {
 public:
  static std::expected<std::unique_ptr<WindowEventsThread>, std::string> start(
      std::shared_ptr<Bars> bars, WindowEventsOptions options = {});
  ~WindowEventsThread();
  WindowEventsThread(const WindowEventsThread&) = delete;
  WindowEventsThread& operator=(const WindowEventsThread&) = delete;

  struct State;

 private:
  explicit WindowEventsThread(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// The bar set-up's call: starts `velmoth-windows` for `bars`, once per process (later calls do
// nothing and answer true); false when the thread could not be made.
bool start_window_events(std::shared_ptr<Bars> bars, WindowEventsOptions options = {});

}  // namespace velmoth
