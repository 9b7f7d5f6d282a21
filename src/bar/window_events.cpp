/*
 * Runs the thread that keeps the bars in step with windows, sessions, monitors and Explorer.
 * Senders put messages through one global slot into a channel. The loop sleeps until a message or
 * the earliest deadline, acts on one message and then runs whatever is due. Bursts are held down
 * twice: a flag per kind lets one message wait at a time, and a debounce timer spaces out the work
 * and clears the flag when it fires. The window lists go out only from that last step, and only
 * when they differ from what a window was last sent.
 */
#include "bar/window_events.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "bar/fullscreen.hpp"
#include "bar/taskbar.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "base/text.hpp"
#include "core/core_services.hpp"
#include "core/process_identity.hpp"
#include "core/process_names.hpp"
#include "platform/display.hpp"
#include "platform/input.hpp"
#include "platform/process.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

using Clock = std::chrono::steady_clock;
using time_point = Clock::time_point;
using platform::Hwnd;
using std::chrono::milliseconds;

constexpr milliseconds kFirstTick{700};
constexpr milliseconds kQuickTick{700};
constexpr milliseconds kTick{5000};
constexpr int kQuickTicksAtStart = 5;
// A work-area message pulls the next tick to at most this far away.
constexpr milliseconds kWorkAreaTick{300};
constexpr int kQuickTicksAfterWorkArea = 3;
// The full-screen check runs once more this long after a foreground change, for windows that fill
// the screen only after coming to the front.
constexpr milliseconds kFullScreenRecheck{1500};
// Longer than this without input, the user is away: title-only changes are not sent.
constexpr std::uint32_t kAwayAfterMs = 119'999;

// The coalescing flags, shared by every sender and the thread.
std::atomic<bool> g_windows_pending{false};
std::atomic<bool> g_redraw_pending{false};
std::atomic<bool> g_moved_pending{false};

// `windows_changed` and `shown` share a flag because both start the same timer. Kinds without a
// flag are all queued, since each one has its own effect.
std::atomic<bool>* coalescing_flag(WindowEventMessage kind) {
  switch (kind) {
    case WindowEventMessage::windows_changed:
    case WindowEventMessage::shown: return &g_windows_pending;
    case WindowEventMessage::redraw: return &g_redraw_pending;
    case WindowEventMessage::moved: return &g_moved_pending;
    default: return nullptr;
  }
}

struct Message {
  WindowEventMessage kind;
  std::uint32_t code;
};

// The unbounded channel; its one sending end is the slot below.
class Channel {
 public:
  explicit Channel(std::shared_ptr<WindowEventsClock> clock) : clock_(std::move(clock)) {}

  // Wakes after unlocking, so the receiver does not run straight into a held queue lock.
  void send(Message m) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(m);
    }
    clock_->wake();
  }
  // The sending end is gone: once the queue is drained the receiver sees the channel closed.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    clock_->wake();
  }

  enum class Taken { message, empty, disconnected };
  // Looks at the queue before `closed_`, so messages sent before the closing are still delivered.
  Taken take(Message& out) {
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) {
      out = queue_.front();
      queue_.pop_front();
      return Taken::message;
    }
    return closed_ ? Taken::disconnected : Taken::empty;
  }

 private:
  std::shared_ptr<WindowEventsClock> clock_;
  std::mutex mutex_;
  std::deque<Message> queue_;
  bool closed_ = false;
};

// Guards the slot and is held through a whole send, so a channel cannot be closed between taking a
// flag and queueing its message. The channel's and the clock's locks are taken inside it.
std::mutex g_slot_mutex;
std::shared_ptr<Channel> g_slot;

// Closes the channel it replaces, so a thread still reading that one finds it disconnected.
void install_sender(std::shared_ptr<Channel> channel) {
  std::lock_guard lock(g_slot_mutex);
  if (g_slot) g_slot->close();
  g_slot = std::move(channel);
}

// Empties the slot when it still holds `channel`.
void remove_sender(const std::shared_ptr<Channel>& channel) {
  // The comparison keeps a thread that is ending from removing the sender of one started later.
  std::lock_guard lock(g_slot_mutex);
  if (g_slot != channel) return;
  g_slot->close();
  g_slot.reset();
}

class SteadyClock : public WindowEventsClock {
 public:
  time_point now() override { return Clock::now(); }
  void wait_until(time_point until) override {
    std::unique_lock lock(mutex_);
    // A wake that came before the wait is still seen through `woken_`, so none is lost. Several
    // wakes merge into one, and the caller must look at the queue again.
    cv_.wait_until(lock, until, [&] { return woken_; });
    woken_ = false;
  }
  void wake() override {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    cv_.notify_all();
  }
  void sleep_for(milliseconds d) override { std::this_thread::sleep_for(d); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
};

// Answers 0, which counts as active, when the last input cannot be read.
std::uint32_t user_idle_ms() {
  const auto last = platform::get_last_input_info();
  if (!last) return 0;
  // Unsigned subtraction survives the wrap of the tick count: last input at 4,294,967,290 and now
  // 10 gives 16 ms.
  return platform::get_tick_count() - *last;
}

// The list with every `title` of its `windows` array left out.
Json without_titles(Json list) {
  // Works on its own copy; a list of another shape comes back unchanged.
  if (!list.is_object()) return list;
  auto it = list.find("windows");
  if (it == list.end() || !it->is_array()) return list;
  for (auto& w : *it)
    if (w.is_object()) w.erase("title");
  return list;
}

// Whether `now` goes out to a window that was last sent `last`.
bool worth_sending(const std::optional<Json>& last, const Json& now, std::uint32_t idle_ms) {
  if (!last) return true;
  if (*last == now) return false;
  // A title change held back here is not recorded as sent, so it still counts as a difference and
  // goes out at a later firing once the user is active.
  if (idle_ms > kAwayAfterMs && without_titles(*last) == without_titles(now)) return false;
  return true;
}

}  // namespace

// Holds 0 until the first resume message.
std::atomic<std::uint64_t>& resume_time_ms() {
  static std::atomic<std::uint64_t> value{0};
  return value;
}

std::optional<std::string> foreground_exe() {
  const Hwnd fg = platform::get_foreground_window();
  if (fg == 0) return std::nullopt;
  const std::uint32_t pid = platform::get_window_thread_process_id(fg).process_id;
  // The program's own windows give no answer, so a click on a bar does not count as a change of
  // application.
  if (pid == 0 || pid == platform::current_process_id()) return std::nullopt;
  std::string name(trim_white_space(file_name_lower(process_image_path_of(pid))));
  if (name.empty()) return std::nullopt;
  return name;
}

std::shared_ptr<WindowEventsClock> steady_window_events_clock() { return std::make_shared<SteadyClock>(); }

// Without a slot the message is dropped. A message whose flag is already set is dropped too,
// because the one under way will cause the same work.
void send_window_event(WindowEventMessage kind, std::uint32_t code) {
  std::lock_guard lock(g_slot_mutex);
  if (!g_slot) return;
  // The flag is only taken when the message can go out, so a dropped message leaves it clear.
  if (auto* flag = coalescing_flag(kind); flag != nullptr && flag->exchange(true)) return;
  g_slot->send({kind, code});
}

// Only the messages end: the thread drains what is queued and goes on with its ticks and timers.
void disconnect_window_events() {
  std::lock_guard lock(g_slot_mutex);
  if (!g_slot) return;
  g_slot->close();
  g_slot.reset();
}

// The later of two times: d1 after the first event, and d2 after the last firing. With 120 and 500
// ms, an event at 1000 after a firing at 800 is due at 1300, not 1120.
std::optional<DebounceTimer::time_point> DebounceTimer::deadline() const {
  if (!first) return std::nullopt;
  time_point at = *first + d1;
  if (last && *last + d2 > at) at = *last + d2;
  return at;
}

bool DebounceTimer::fire(time_point now) {
  const auto at = deadline();
  if (!at || now < *at) return false;
  // Cleared before the caller does the work, so a change that comes during it can send a new
  // message and cause another firing.
  if (flag != nullptr) flag->store(false);
  first.reset();
  last = now;
  return true;
}

// The loop calls the bar functions through this table, so a different table can stand in for them.
WindowEventsCalls window_events_bar_calls() {
  WindowEventsCalls c;
  c.taskbar_watch = check_guard_rehide;
  c.post_tray_fast = post_tray_fast;
  c.show_hide_main_bar = show_hide_main_bar;
  c.show_hide_extra_bars = show_hide_extra_bars;
  c.bars_visible = bars_visible;
  c.raise_bar = raise_bar;
  c.is_remote_session = is_remote_session;
  c.stand_down = stand_down;
  c.come_back = come_back;
  c.run_recovery = run_recovery;
  c.run_safety_net = run_safety_net;
  c.place_dock = place_dock;
  c.place_dock_island = place_dock_island;
  c.replace_main_bars = replace_main_bars;
  c.monitor_records = monitor_records;
  c.start_bar_windows_sync = start_bar_windows_sync;
  c.place_extra_bars = place_extra_bars;
  c.bar_windows = bar_windows;
  return c;
}

// Shared by the owner and the thread's function, so it lives until both have let go.
struct WindowEventsThread::State {
  std::shared_ptr<Bars> bars;
  std::shared_ptr<WindowEventsClock> clock;
  WindowEventsCalls calls;
  WindowEventsLater later;
  std::shared_ptr<ModeRules> mode_rules;
  std::function<std::optional<std::string>()> foreground_app;
  std::function<void(WindowEventMessage, std::uint32_t)> taken;
  std::shared_ptr<Channel> channel;
  std::atomic<bool> stop{false};
  std::thread thread;
};

namespace {

// The thread's own state and its passes.
class Loop {
 public:
  // Keeps references into the state, which the thread's function holds for as long as the loop
  // exists.
  explicit Loop(WindowEventsThread::State& s) : s_(s), bars_(*s.bars), calls_(s.calls), later_(s.later) {}

  // Must run once before the first pass. It records the screen and monitors, so the first tick
  // does not take them for a change, and sets a first tick time.
  void start() {
    if (later_.start_hook_threads) later_.start_hook_threads();
    const time_point now = s_.clock->now();
    screen_ = screen_size();
    monitors_ = calls_.monitor_records();
    tick_at_ = now + kFirstTick;
    quick_ticks_ = kQuickTicksAtStart;
    safety_.started = now;
    check_main_bar();
    check_extra_bars();
    windows_.start(now);
  }

  // Handles at most one message and then everything that is due, so a full queue cannot hold up
  // the timers.
  void pass() {
    const time_point until = earliest_deadline();
    std::optional<Message> message = next_message(until);
    // Checked right after the wait, so a stop request is not followed by more work on the bars.
    if (s_.stop) return;
    if (message) act(*message);

    // Read anew, because the wait and the message may have taken time.
    time_point now = s_.clock->now();
    if (recovery_.deadline && now >= *recovery_.deadline) calls_.run_recovery(bars_, recovery_, now);
    if (later_.keyboard_layout) later_.keyboard_layout();
    if (full_screen_recheck_ && now >= *full_screen_recheck_) {
      check_main_bar();
      check_extra_bars();
      full_screen_recheck_.reset();
    }
    // Redraws only start the list timer, and this slower timer lets them do so at most once in
    // five seconds.
    if (redraw_.fire(now)) windows_.start(now);
    if (moved_.fire(now)) {
      // When the main bar came back its list is due again at once. Otherwise a move asks for new
      // lists only while extra bars exist.
      if (check_main_bar()) {
        check_extra_bars();
        windows_.start(now);
      } else {
        check_extra_bars();
        if (any_extra_window()) windows_.start(now);
      }
    }
    if (now >= tick_at_) tick(now);
    now = s_.clock->now();
    // Visibility is tested first because `fire` uses up the timer. While the bars are hidden the
    // timer stays due, and the lists go out once they are visible again.
    if (calls_.bars_visible(bars_) && windows_.fire(now)) send_window_lists();
  }

 private:
  static std::pair<int, int> screen_size() {
    return {platform::get_system_metrics(platform::kSM_CXSCREEN),
            platform::get_system_metrics(platform::kSM_CYSCREEN)};
  }

  time_point earliest_deadline() {
    time_point at = tick_at_;
    const auto take = [&](const std::optional<time_point>& t) {
      if (t && *t < at) at = *t;
    };
    // Counted only while the bars are visible. Otherwise a deadline that has passed but cannot
    // fire would keep the thread running without a pause.
    if (calls_.bars_visible(bars_)) take(windows_.deadline());
    take(moved_.deadline());
    take(redraw_.deadline());
    take(full_screen_recheck_);
    take(recovery_.deadline);
    return at;
  }

  // A message that came before `until`, or nothing once `until` has come. A channel found
  // disconnected is never waited on again: the thread then only sleeps from deadline to deadline.
  std::optional<Message> next_message(time_point until) {
    // The queue is read before the time is compared, so a waiting message is taken even when the
    // deadline has passed. An early wake just goes round again.
    while (connected_ && !s_.stop) {
      Message m{};
      switch (s_.channel->take(m)) {
        case Channel::Taken::message:
          if (s_.taken) s_.taken(m.kind, m.code);
          return m;
        // The waiting below still honours the deadline, so a lost sender does not turn into a busy
        // loop.
        case Channel::Taken::disconnected: connected_ = false; continue;
        case Channel::Taken::empty: break;
      }
      if (s_.clock->now() >= until) return std::nullopt;
      s_.clock->wait_until(until);
    }
    while (!s_.stop && s_.clock->now() < until) s_.clock->wait_until(until);
    return std::nullopt;
  }

  void act(const Message& m) {
    const time_point now = s_.clock->now();
    switch (m.kind) {
      case WindowEventMessage::windows_changed:
      case WindowEventMessage::shown: windows_.start(now); break;
      case WindowEventMessage::redraw: redraw_.start(now); break;
      case WindowEventMessage::moved: moved_.start(now); break;
      case WindowEventMessage::foreground: foreground(now); break;
      case WindowEventMessage::taskbar_shown:
        calls_.taskbar_watch(bars_);
        calls_.post_tray_fast(bars_);
        break;
      case WindowEventMessage::work_area:
        // The minimum only brings the tick forward. It comes within 300 ms, and three more follow
        // at 700 ms.
        tick_at_ = std::min(tick_at_, now + kWorkAreaTick);
        quick_ticks_ = kQuickTicksAfterWorkArea;
        wake_hits();
        break;
      case WindowEventMessage::explorer_restarted:
        log_line("explorer restarted: the taskbar is hidden again and the screen edges re-registered");
        recovery_.arm(now, true);
        calls_.taskbar_watch(bars_);
        break;
      case WindowEventMessage::resumed:
        // Stored before the event goes out, so code that reacts to it already reads the new time.
        resume_time_ms().store(now_ms());
        emit_resumed();
        recovery_.arm(now, false);
        windows_.start(now);
        break;
      case WindowEventMessage::session: session(m.code, now); break;
    }
  }

  // Checks full screen before raising anything, so the dock and the vask are not lifted over a
  // full-screen window.
  void foreground(time_point now) {
    if (later_.foreground_changed) later_.foreground_changed();
    tell_foreground_app();
    check_main_bar();
    check_extra_bars();
    full_screen_recheck_ = now + kFullScreenRecheck;
    if (!bars_.full_screen.load()) {
      raise(bars_.dock.window.load());
      if (bars_.vask.on.load()) raise(bars_.vask.window.load());
    }
    // Collects the handles first and raises them after the registry call has returned.
    const auto shown_extra = bars_.registry.with([](const std::vector<BarEntry>& entries) {
      std::vector<Hwnd> out;
      for (const auto& e : entries)
        if (!e.hidden && e.window != 0) out.push_back(e.window);
      return out;
    });
    for (Hwnd h : shown_extra) raise(h);
    windows_.start(now);
  }

  // `fg-app` to the vask when mode rules are on and another app came to the front.
  void tell_foreground_app() {
    const auto& rules = s_.mode_rules;
    if (!rules || !rules->on.load()) return;
    const auto app = s_.foreground_app();
    // No answer leaves `last_app` alone, so going to one of the program's own windows and back
    // sends nothing.
    if (!app) return;
    {
      // Covers the comparison and the update together, and is released before the event is sent.
      std::lock_guard lock(rules->mutex);
      if (rules->last_app == *app) return;
      rules->last_app = *app;
    }
    if (bars_.services != nullptr) bars_.services->events.emit_to("top", "fg-app", Json(*app));
  }

  void session(std::uint32_t code, time_point now) {
    const bool remote = calls_.is_remote_session();
    // Standing down or coming back happens only on a change; a repeated session message does not
    // do it again.
    if (remote != bars_.stand_down.load()) {
      bars_.stand_down.store(remote);
      if (remote) {
        calls_.stand_down(bars_);
      } else {
        calls_.come_back(bars_);
        // Makes the condition below true whatever the code is, so coming back arms the recovery
        // each time.
        recovery_.reregister = true;
      }
      forget_payloads();
    }
    // In a remote session nothing is armed. In a local one it takes a console connect, an unlock
    // or a pending re-registration.
    if (!remote && (code == platform::kWTS_CONSOLE_CONNECT || code == platform::kWTS_SESSION_UNLOCK ||
                    recovery_.reregister)) {
      emit_resumed();
      recovery_.arm(now, false);
      windows_.start(now);
    }
    wake_hits();
  }

  void tick(time_point now) {
    if (quick_ticks_ > 0) {
      --quick_ticks_;
      // Counted from now, not from the missed time, so a late tick is not followed by a burst.
      tick_at_ = now + kQuickTick;
    } else {
      tick_at_ = now + kTick;
    }
    if (later_.screen_time_tick) later_.screen_time_tick();
    calls_.taskbar_watch(bars_);
    if (later_.rehook_show_hide) later_.rehook_show_hide();

    const bool full_screen = bars_.full_screen.load();
    const Hwnd dock = bars_.dock.window.load();
    const std::uint64_t dock_size = bars_.dock.size.load();
    // Placement waits until both the window and its size are known; the last argument is false
    // during full screen.
    if (dock != 0 && dock_size != 0)
      calls_.place_dock(bars_, dock, size_width(dock_size), size_height(dock_size), !full_screen);
    const Hwnd vask = bars_.vask.window.load();
    const std::uint64_t vask_size = bars_.vask.size.load();
    if (bars_.vask.on.load() && vask != 0 && vask_size != 0) {
      const std::int32_t w = size_width(vask_size);
      const std::int32_t outer = bars_.vask.strip.outer.load();
      // Centred on the primary screen: 1920 wide with a vask of 600 gives x = 660.
      const std::int32_t x = (platform::get_system_metrics(platform::kSM_CXSCREEN) - w) / 2;
      calls_.place_dock_island(bars_, vask, x, outer > 0 ? outer : 0, w, size_height(vask_size),
                               !full_screen);
    }

    auto monitors = calls_.monitor_records();
    const bool monitors_changed = monitors != monitors_;
    // Reads and clears the request in one step, so a request made afterwards is kept for the next
    // tick.
    const bool retry = bars_.sync_retry.exchange(false);
    if (monitors_changed || retry) {
      const bool multi_bar = bars_.services != nullptr && bars_.services->prefs.on(Pref::multiBar);
      // Extra windows still open count too, so the sync also runs after the setting was switched
      // off.
      if (multi_bar || any_extra_window()) calls_.start_bar_windows_sync(bars_);
      monitors_ = std::move(monitors);
    } else {
      calls_.place_extra_bars(bars_, false);
    }

    if (!safety_.done)
      calls_.run_safety_net(bars_, safety_, now, [this](milliseconds d) { s_.clock->sleep_for(d); });

    check_main_bar();
    if (!monitors_changed) check_extra_bars();
    // Each tick asks for fresh lists, which catches changes that brought no message; worth_sending
    // keeps equal lists back.
    windows_.start(s_.clock->now());

    const auto screen = screen_size();
    // A new size of the primary screen is enough, even when the monitor records stayed equal.
    if (screen != screen_ || monitors_changed) {
      calls_.replace_main_bars(bars_);
      screen_ = screen;
    }
    if (later_.wallpaper) later_.wallpaper();
  }

  // The first payload belongs to the main bar and payload i + 1 to `docks[i]`, so the devices must
  // be passed in the order of `docks`.
  void send_window_lists() {
    const auto& lists = bars_.neighbours.window_lists;
    if (!lists) return;
    const auto docks = calls_.bar_windows(bars_);
    std::vector<std::string> devices;
    devices.reserve(docks.size());
    for (const auto& d : docks) devices.push_back(d.device);
    const std::vector<Json> payloads = lists(devices);
    const std::uint32_t idle = user_idle_ms();

    // `last_bar_` changes only with a real sending, so a list held back is compared again next
    // time.
    if (!bars_.full_screen.load() && !payloads.empty() && worth_sending(last_bar_, payloads[0], idle)) {
      emit_windows("bar", payloads[0]);
      last_bar_ = payloads[0];
    }
    // Rebuilt from the bars that exist now, so a label that is gone is forgotten and gets its full
    // list if it returns.
    std::map<std::string, Json> kept;
    for (std::size_t i = 0; i < docks.size(); ++i) {
      const auto& dock = docks[i];
      auto last = last_extra_.find(dock.label);
      std::optional<Json> previous;
      if (last != last_extra_.end()) previous = last->second;
      // A hidden bar is sent nothing but keeps its earlier entry. The size test covers an answer
      // with fewer payloads than bars.
      if (!dock.hidden && i + 1 < payloads.size() && worth_sending(previous, payloads[i + 1], idle)) {
        emit_windows(dock.label, payloads[i + 1]);
        previous = payloads[i + 1];
      }
      if (previous) kept[dock.label] = std::move(*previous);
    }
    last_extra_ = std::move(kept);
  }

  // The full-screen check of the main bar; true when the bars came back (its list goes out
  // again at the next firing whatever it holds).
  bool check_main_bar() {
    if (!calls_.show_hide_main_bar(bars_, bars_.dock.window.load())) return false;
    last_bar_.reset();
    return true;
  }
  // One returning extra bar clears the record of them all, so each visible one is sent its list
  // again.
  void check_extra_bars() {
    if (calls_.show_hide_extra_bars(bars_)) last_extra_.clear();
  }
  // After this the next firing sends the lists even when they are unchanged.
  void forget_payloads() {
    last_bar_.reset();
    last_extra_.clear();
  }

  bool any_extra_window() {
    return bars_.registry.with([](const std::vector<BarEntry>& e) { return !e.empty(); });
  }
  void raise(Hwnd h) {
    if (h != 0) calls_.raise_bar(h);
  }
  void wake_hits() {
    if (const auto& f = bars_.neighbours.wake_hits) f();
  }
  void emit_resumed() {
    if (bars_.services != nullptr) bars_.services->events.emit_all("resumed");
  }
  void emit_windows(const std::string& label, const Json& list) {
    if (bars_.services != nullptr) bars_.services->events.emit_to(label, "windows", list);
  }

  WindowEventsThread::State& s_;
  Bars& bars_;
  const WindowEventsCalls& calls_;
  const WindowEventsLater& later_;

  bool connected_ = true;
  // Fires 120 ms after the first event and at least 500 ms after the previous firing.
  DebounceTimer windows_{milliseconds(120), milliseconds(500), &g_windows_pending};
  DebounceTimer moved_{milliseconds(120), milliseconds(500), &g_moved_pending};
  DebounceTimer redraw_{milliseconds(1000), milliseconds(5000), &g_redraw_pending};
  std::optional<time_point> full_screen_recheck_;
  Recovery recovery_;
  SafetyNet safety_;
  time_point tick_at_{};
  int quick_ticks_ = 0;
  std::vector<MonitorRecord> monitors_;
  std::pair<int, int> screen_{0, 0};
  // The list last sent to the main bar; empty means the next one goes out whatever it holds.
  std::optional<Json> last_bar_;
  std::map<std::string, Json> last_extra_;
};

}  // namespace

std::expected<std::unique_ptr<WindowEventsThread>, std::string> WindowEventsThread::start(
    std::shared_ptr<Bars> bars, WindowEventsOptions options) {
  auto state = std::make_shared<State>();
  state->bars = std::move(bars);
  state->clock = options.clock ? std::move(options.clock) : steady_window_events_clock();
  state->calls = std::move(options.calls);
  state->later = std::move(options.later);
  state->mode_rules = std::move(options.mode_rules);
  state->foreground_app = options.foreground_app ? std::move(options.foreground_app) : foreground_exe;
  state->taken = std::move(options.taken);
  state->channel = std::make_shared<Channel>(state->clock);
  // Idle timers: nothing of a kind is waiting.
  for (auto* flag : {&g_windows_pending, &g_redraw_pending, &g_moved_pending}) flag->store(false);
  // Installed before the thread exists, so messages sent meanwhile wait in the queue.
  install_sender(state->channel);
  auto thread = spawn_thread("velmoth-windows", [state] {
    Loop loop(*state);
    loop.start();
    while (!state->stop) loop.pass();
  });
  if (!thread) {
    // Without a reader the queue would only grow, so a failed start takes its sender out again.
    remove_sender(state->channel);
    return std::unexpected(thread.error());
  }
  state->thread = std::move(*thread);
  return std::unique_ptr<WindowEventsThread>(new WindowEventsThread(std::move(state)));
}

// `stop` is set before the wake, so the woken loop sees it and ends instead of sleeping on to its
// next deadline. The join means this must not run on the thread itself.
WindowEventsThread::~WindowEventsThread() {
  remove_sender(state_->channel);
  state_->stop = true;
  state_->clock->wake();
  if (state_->thread.joinable()) state_->thread.join();
}

// A second call answers true and ignores its arguments. After a failed start `running` is still
// null, so a later call tries again.
bool start_window_events(std::shared_ptr<Bars> bars, WindowEventsOptions options) {
  static std::mutex once;
  // Never ended: the thread runs to process exit.
  static WindowEventsThread* running = nullptr;
  std::lock_guard lock(once);
  if (running != nullptr) return true;
  auto started = WindowEventsThread::start(std::move(bars), std::move(options));
  if (!started) return false;
  running = started->release();
  return true;
}

}  // namespace velmoth
