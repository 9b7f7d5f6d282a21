// The window-events thread on a virtual clock: the test moves time and waits until the thread
// has nothing left to do before its next deadline, so every check below is about which calls
// happen and when in virtual time, never about real time. The bar calls the thread makes are
// recorded with the virtual instant they came at.
#include "bar/window_events.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "bars_fixture.hpp"
#include "core/core_services.hpp"
#include "platform/display.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/window.hpp"
#include "support/command_fixture.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using time_point = std::chrono::steady_clock::time_point;
namespace control = platform::desk::control;
using Kind = WindowEventMessage;

// Time moves only when the test says. The thread is idle when it waits for a deadline still
// ahead with no wake pending; advance_to() lets it run deadline by deadline up to an instant.
class VirtualClock : public WindowEventsClock {
 public:
  time_point now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // A wake already pending ends this wait at once, and one that arrives during the wait ends it
  // early. In both cases block() consumes it.
  void wait_until(time_point until) override { block(until, true); }
  // The flag is sticky: a wake that arrives while the thread is busy or in sleep_for() is kept for
  // its next wait_until() instead of being lost.
  void wake() override {
    std::lock_guard lock(mutex_);
    woken_ = true;
    cv_.notify_all();
  }
  // now() takes and releases the mutex before block() locks it, because std::mutex is not
  // recursive. A sleep ignores wakes and leaves woken_ set for the wait_until() that follows.
  void sleep_for(milliseconds d) override { block(now() + d, false); }

  // Waits until the thread has done everything due now.
  void settle() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return idle(); });
  }
  // Runs the thread through every deadline up to `t`, then leaves the clock at `t`.
  void advance_to(time_point t) {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return idle(); });
      // The loop moves time one deadline at a time, so what the thread does there is recorded at
      // that very instant. A deadline equal to `t` is still run, which is why run_to(700) includes
      // the tick at 700.
      if (shut_ || until_ > t) break;
      now_ = until_;
      cv_.notify_all();
      // Wait for the thread to take the new time before looking again.
      cv_.wait(lock, [&] { return shut_ || !waiting_ || now_ < until_; });
    }
    // Time does not run backwards: an instant already passed leaves the clock where it is.
    if (now_ < t) now_ = t;
    cv_.notify_all();
    cv_.wait(lock, [&] { return idle(); });
  }
  // Releases both sides at once: block() returns before its deadline, and idle() becomes true, so
  // a test inside settle() or advance_to() does not hang either.
  void shutdown() {
    std::lock_guard lock(mutex_);
    shut_ = true;
    cv_.notify_all();
  }

 private:
  // A thread whose deadline has come may still be marked as waiting, since it has not been
  // scheduled yet; now_ < until_ keeps that from passing for idle. A pending wake counts as work
  // too, except during a sleep, which it cannot end.
  bool idle() const { return shut_ || (waiting_ && (sleeping_ || !woken_) && now_ < until_); }
  void block(time_point until, bool wakeable) {
    std::unique_lock lock(mutex_);
    // The state of the wait is published under the lock before blocking, and the notify lets a
    // test side waiting on idle() judge it again with the new deadline.
    waiting_ = true;
    sleeping_ = !wakeable;
    until_ = until;
    cv_.notify_all();
    cv_.wait(lock, [&] { return shut_ || now_ >= until || (wakeable && woken_); });
    // Only a wakeable wait uses up the wake. It is cleared even when the deadline ended the wait,
    // since the thread looks around again in either case.
    if (wakeable) woken_ = false;
    waiting_ = false;
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  // Starting 100 hours after the epoch leaves a default time_point{} far in the past rather than
  // at the present instant.
  time_point now_ = time_point{} + 100h;
  time_point until_{};
  bool waiting_ = false;
  bool sleeping_ = false;
  bool woken_ = false;
  bool shut_ = false;
};

class WindowEventsTest : public test::StandinTest {
 protected:
  // Calls in virtual milliseconds since the thread started.
  using Times = std::vector<long>;

  void SetUp() override {
    control::set_machine_dir(machine.host("machine"));
    control::reset(platform::desk::empty_scenario(1920, 1080));
    std::filesystem::create_directories(machine.velmoth());  // where the log goes
    services->events.connect(sink);
    bars->services = services.get();
    bars->neighbours.wake_hits = [this] { ++wakes; };
    // Called when the thread asks for the lists, so list_times holds the instants of the listings,
    // whether or not anything is then sent to a bar.
    bars->neighbours.window_lists = [this](const std::vector<std::string>& devices) {
      list_times.push_back(at());
      asked_devices = devices;
      return lists;
    };
    // Taken while the clock stands still, before start(), so it equals the thread's first instant
    // and at() counts from there.
    start_at = clock->now();
  }
  void TearDown() override {
    // The clock is shut down first: a thread blocked on a virtual deadline would otherwise have
    // nobody left to move time for it while its owner is destroyed.
    clock->shutdown();
    thread.reset();
  }

  long at() const { return static_cast<long>((clock->now() - start_at) / 1ms); }
  void record(const std::string& what) { calls[what].push_back(at()); }

  WindowEventsCalls fake_calls() {
    WindowEventsCalls c;
    // `calls` groups the instants by name and so loses the order of two calls made at the same
    // instant; `order` keeps that sequence.
    c.taskbar_watch = [this](Bars&) { record("taskbar_watch"), order.push_back("taskbar_watch"); };
    c.post_tray_fast = [this](Bars&) { record("post_tray_fast"), order.push_back("post_tray_fast"); };
    c.show_hide_main_bar = [this](Bars&, platform::Hwnd) {
      record("main_check");
      return main_came_back;
    };
    c.show_hide_extra_bars = [this](Bars&) {
      record("extra_check");
      return false;
    };
    c.bars_visible = [](Bars&) { return true; };
    c.raise_bar = [this](platform::Hwnd h) { raised.push_back(h); };
    c.is_remote_session = [this] { return remote; };
    c.stand_down = [this](Bars&) { record("stand_down"); };
    c.come_back = [this](Bars&) { record("come_back"); };
    // The recorded name tells whether the strips were to be registered again. The fake clears the
    // deadline and the flag itself, so one armed recovery is recorded once and does not stay due.
    c.run_recovery = [this](Bars&, Recovery& r, time_point) {
      record(r.reregister ? "recovery_reregister" : "recovery");
      r.deadline.reset();
      r.reregister = false;
    };
    // Mimics a net that has nothing to do in its first 10 s. With ticks at 9200 and 14200 the
    // first call that counts is the one at 14200, and `done` marks it as finished.
    c.run_safety_net = [this](Bars&, SafetyNet& net, time_point now, const auto&) {
      if (now - net.started < 10s) return;
      record("safety_net");
      net.done = true;
    };
    c.place_dock = [this](Bars&, platform::Hwnd, std::int32_t w, std::int32_t h, bool show) {
      // The dock's call carries no position, so x and y are stored as 0 to share Placement with
      // the islands.
      placed.push_back({0, 0, w, h, show});
    };
    c.place_dock_island = [this](Bars&, platform::Hwnd, std::int32_t x, std::int32_t y, std::int32_t w,
                                 std::int32_t h, bool show) {
      islands.push_back({x, y, w, h, show});
    };
    c.replace_main_bars = [this](Bars&) { record("replace_main_bars"); };
    c.monitor_records = [this] { return monitors; };
    c.start_bar_windows_sync = [this](Bars&) { record("sync"); };
    c.place_extra_bars = [this](Bars&, bool again) { record(again ? "place_extra_again" : "place_extra"); };
    c.bar_windows = [this](Bars&) { return docks; };
    return c;
  }

  void start() {
    WindowEventsOptions options;
    options.clock = clock;
    options.calls = fake_calls();
    // Runs for the messages the thread takes, with the virtual instant. A message that was merged
    // into an earlier one is absent here, which is how the tests see merging.
    options.taken = [this](Kind kind, std::uint32_t) { taken.push_back({static_cast<int>(kind), at()}); };
    options.mode_rules = mode_rules;
    options.foreground_app = [this] { return front; };
    auto started = WindowEventsThread::start(bars, std::move(options));
    // A failed ASSERT leaves only start(), not the test that called it.
    ASSERT_TRUE(started.has_value()) << started.error();
    thread = std::move(*started);
    // Returns once the thread has reached its first wait, so nothing a test does next can overlap
    // with the thread's start.
    clock->settle();
  }
  // `ms` counts from the thread's start, not from the present instant: run_to(5000) followed by
  // run_to(5400) moves time by 400 ms.
  void run_to(long ms) { clock->advance_to(start_at + milliseconds(ms)); }
  // Settling after the send means that whatever the message causes at once is recorded at the
  // current instant. Effects behind a timer need a run_to() as well.
  void send(Kind kind, std::uint32_t code = 0) {
    send_window_event(kind, code);
    clock->settle();
  }
  // A name that was never recorded gives an empty list, since operator[] adds the missing entry.
  Times times(const std::string& what) { return calls[what]; }
  Times taken_times(Kind kind) {
    Times out;
    for (auto [k, t] : taken)
      if (k == static_cast<int>(kind)) out.push_back(t);
    return out;
  }
  std::vector<test::SentEvent> events_named(const std::string& name) {
    std::vector<test::SentEvent> out;
    for (auto& e : sink->events())
      if (e.name == name) out.push_back(e);
    return out;
  }
  // Both ends are included, so within(t, 5000, 5000) picks out what happened exactly at 5000.
  static Times within(const Times& t, long from, long to) {
    Times out;
    for (long x : t)
      if (x >= from && x <= to) out.push_back(x);
    return out;
  }

  struct Placement {
    std::int32_t x, y, w, h;
    bool show;
    friend bool operator==(const Placement&, const Placement&) = default;
  };

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<test::RecordingSink> sink = std::make_shared<test::RecordingSink>();
  std::shared_ptr<CoreServices> services = std::make_shared<CoreServices>();
  std::shared_ptr<Bars> bars = std::make_shared<Bars>();
  std::unique_ptr<WindowEventsThread> thread;
  time_point start_at;

  // What the fakes answer.
  bool main_came_back = false;
  bool remote = false;
  // Agrees with the 1920x1080 desk that SetUp creates. The tick reads the records from here and
  // the screen size from the desk, so a test can change one without the other.
  std::vector<MonitorRecord> monitors{{"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, true}};
  std::vector<BarWindowView> docks;
  // The first entry is the main bar's list; those after it belong to the devices asked for, in the
  // same order.
  std::vector<Json> lists{Json{{"windows", Json::array()}, {"active", 0}}};
  std::shared_ptr<ModeRules> mode_rules = std::make_shared<ModeRules>();
  std::optional<std::string> front;

  // What the thread did (read after settle: the clock's lock orders it).
  std::map<std::string, Times> calls;
  std::vector<std::string> order;
  std::vector<platform::Hwnd> raised;
  std::vector<Placement> placed;
  std::vector<Placement> islands;
  std::vector<std::pair<int, long>> taken;
  Times list_times;
  std::vector<std::string> asked_devices;
  int wakes = 0;
};

TEST_F(WindowEventsTest, TicksComeAtQuickIntervalsAfterStartThenEveryFiveSeconds) {
  start();
  run_to(15'000);
  // Six quick ticks of 700 ms end at 4200, then 5000 ms are added each time: 9200 and 14200.
  EXPECT_EQ(times("taskbar_watch"), (Times{700, 1400, 2100, 2800, 3500, 4200, 9200, 14200}));
  // The first list goes out 120 ms after start; each tick asks for the lists again.
  ASSERT_FALSE(list_times.empty());
  EXPECT_EQ(list_times.front(), 120);
  // Each listing trails its tick by the 120 ms of the windows timer: 9200 + 120 = 9320 and 14200 +
  // 120 = 14320.
  EXPECT_EQ(within(list_times, 9000, 15000), (Times{9320, 14320}));
  // The safety net waits for the first tick at least 10 s after start.
  EXPECT_EQ(times("safety_net"), (Times{14200}));
}

TEST_F(WindowEventsTest, ABurstOfWindowsChangedMessagesIsOneMessageAndOneListingAfter120Ms) {
  start();
  run_to(5000);  // past the quick ticks: the next tick is at 9200
  // Ten messages in 45 ms, at 5000, 5005 and so on to 5045. The first is a windows_changed, so it
  // sets the shared flag and the `shown` ones after it are dropped.
  for (int i = 0; i < 10; ++i) {
    run_to(5000 + i * 5);
    send(i % 2 == 0 ? Kind::windows_changed : Kind::shown);
  }
  run_to(9000);
  EXPECT_EQ(within(taken_times(Kind::windows_changed), 5000, 9000), (Times{5000}));
  EXPECT_TRUE(taken_times(Kind::shown).empty()) << "shown shares the windows-changed flag";
  // The delay runs from the first message of the burst: 5000 + 120, not 5045 + 120.
  EXPECT_EQ(within(list_times, 5000, 9000), (Times{5120}));

  // Once the timer fired, the next message goes through again.
  send(Kind::windows_changed);
  EXPECT_EQ(within(taken_times(Kind::windows_changed), 5000, 9000), (Times{5000, 9000}));
}

TEST_F(WindowEventsTest, RedrawsStartTheWindowsTimerAtMostEveryFiveSeconds) {
  start();
  run_to(5000);
  // Time is moved before each send, so at 6000 the redraw timer fires first and frees the flag,
  // and the redraw sent at that same instant passes.
  for (long t = 5000; t <= 20'000; t += 100) {
    run_to(t);
    send(Kind::redraw);
  }
  // Redraw messages pass only once the redraw timer fired (1 s after the first, then 5 s apart).
  EXPECT_EQ(taken_times(Kind::redraw), (Times{5000, 6000, 11000, 16000}));
  // Lists from the redraws (6120, 11120, 16120) between those of the ticks (9320, 14320, 19320).
  EXPECT_EQ(within(list_times, 5000, 20000), (Times{6120, 9320, 11120, 14320, 16120, 19320}));
}

TEST_F(WindowEventsTest, AWorkAreaChangeTicksWithin300MsThenThreeTimes700MsApart) {
  start();
  run_to(6000);
  send(Kind::work_area);
  EXPECT_EQ(wakes, 1) << "the hit loop is woken";
  run_to(15'000);
  // The message replaces the schedule instead of adding to it: the tick due at 9200 is gone. After
  // 6300 come 7000, 7700 and 8400, then the slow pace again with 8400 + 5000 = 13400.
  EXPECT_EQ(within(times("taskbar_watch"), 6000, 15000), (Times{6300, 7000, 7700, 8400, 13400}));
}

TEST_F(WindowEventsTest, ExplorerRestartLogsArmsTheRecoveryWithReRegistrationAndRunsTheWatch) {
  start();
  run_to(5000);
  send(Kind::explorer_restarted);
  // The ticks around this instant are at 4200 and 9200, so a watch at exactly 5000 can only come
  // from the message.
  EXPECT_EQ(within(times("taskbar_watch"), 5000, 5000), (Times{5000}));
  run_to(6000);
  // The recovery is due 500 ms after the message, and the recorded name shows that re-registration
  // was asked for.
  EXPECT_EQ(times("recovery_reregister"), (Times{5500}));
  EXPECT_TRUE(times("recovery").empty());
  EXPECT_NE(test::read_host(machine.velmoth("velmoth.log"))
                .find("explorer restarted: the taskbar is hidden again and the screen edges re-registered"),
            std::string::npos);
}

TEST_F(WindowEventsTest, ATaskbarShownRunsTheWatchThenTheTrayHostsFastTimer) {
  start();
  run_to(5000);
  // Drops the watches of the six quick ticks, so that only what the message causes is compared.
  order.clear();
  send(Kind::taskbar_shown);
  EXPECT_EQ(order, (std::vector<std::string>{"taskbar_watch", "post_tray_fast"}));
}

TEST_F(WindowEventsTest, ResumeTellsEveryWindowAndRechecksTheStripsHalfASecondLater) {
  start();
  run_to(5000);
  // The value lives outside the fixture and may hold what an earlier test left, so it is zeroed to
  // make the later check meaningful.
  resume_time_ms().store(0);
  send(Kind::resumed);
  const auto resumed = events_named("resumed");
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_FALSE(resumed[0].target.has_value()) << "to every window";
  EXPECT_GT(resume_time_ms().load(), 0u);
  run_to(6000);
  // The plain name means that a resume arms the recovery without registering the strips again,
  // unlike an Explorer restart.
  EXPECT_EQ(times("recovery"), (Times{5500}));
  EXPECT_EQ(within(list_times, 5000, 6000), (Times{5120}));
}

TEST_F(WindowEventsTest, SessionChangesSendResumedOnlyOnConnectAndUnlockAndFollowTheStandDown) {
  struct Step {
    const char* what;
    bool remote;
    std::uint32_t code;
    bool resumed;
    const char* called;    // stand_down, come_back or nothing
    const char* recovery;  // the recovery run 500 ms later, or nothing
  };
  // The steps run in this order and build on each other. "unlock while remote" expects no second
  // stand_down because the step before it already stood the bars down, and "remote disconnect" can
  // come back only from that state.
  const Step steps[] = {
      {"lock", false, platform::kWTS_SESSION_LOCK, false, nullptr, nullptr},
      {"unlock", false, platform::kWTS_SESSION_UNLOCK, true, nullptr, "recovery"},
      {"logon", false, 5, false, nullptr, nullptr},
      {"console connect", false, platform::kWTS_CONSOLE_CONNECT, true, nullptr, "recovery"},
      {"remote connect", true, platform::kWTS_REMOTE_CONNECT, false, "stand_down", nullptr},
      {"unlock while remote", true, platform::kWTS_SESSION_UNLOCK, false, nullptr, nullptr},
      // Back at the console: the strips are registered again even for a code that is no connect.
      {"remote disconnect", false, platform::kWTS_REMOTE_DISCONNECT, true, "come_back",
       "recovery_reregister"},
  };
  start();
  long t = 5000;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    // The steps lie 1000 ms apart and each looks 600 ms ahead, so a recovery armed at `t` runs at
    // t + 500 and has been counted before the next step clears `calls`.
    run_to(t);
    calls.clear();
    const auto resumed_before = events_named("resumed").size();
    const int wakes_before = wakes;
    remote = s.remote;
    send(Kind::session, s.code);
    run_to(t + 600);
    EXPECT_EQ(events_named("resumed").size() - resumed_before, s.resumed ? 1u : 0u);
    // The flag follows the kind of session after every step, also where neither stand_down nor
    // come_back is called.
    EXPECT_EQ(bars->stand_down.load(), s.remote);
    for (const char* name : {"stand_down", "come_back"})
      EXPECT_EQ(times(name).size(), s.called != nullptr && std::string(s.called) == name ? 1u : 0u) << name;
    for (const char* name : {"recovery", "recovery_reregister"})
      EXPECT_EQ(times(name),
                s.recovery != nullptr && std::string(s.recovery) == name ? Times{t + 500} : Times{})
          << name;
    EXPECT_EQ(wakes, wakes_before + 1) << "every session change wakes the hit loop";
    t += 1000;
  }
}

TEST_F(WindowEventsTest, ForegroundChecksFullScreenRechecksLaterAndRaisesTheBarsInFront) {
  bars->dock.window = 11;
  bars->vask.window = 12;
  bars->vask.on = true;
  // One extra window shown and one hidden: a window marked hidden must not be raised, so 31 stays
  // out of the expected list.
  bars->registry.with([](std::vector<BarEntry>& e) {
    e.push_back({.label = "bar-2", .device = "\\\\.\\DISPLAY2", .window = 21});
    e.push_back({.label = "bar-3", .device = "\\\\.\\DISPLAY3", .window = 31, .hidden = true});
  });
  start();
  run_to(5000);
  send(Kind::foreground);
  EXPECT_EQ(raised, (std::vector<platform::Hwnd>{11, 12, 21}));
  run_to(6800);
  // The check runs at once and again 1500 ms later, at 6500, in case the window in front has not
  // reached its full size at the first look.
  EXPECT_EQ(within(times("main_check"), 5000, 6800), (Times{5000, 6500}));
  EXPECT_EQ(within(times("extra_check"), 5000, 6800), (Times{5000, 6500}));
  EXPECT_EQ(within(list_times, 5000, 6800), (Times{5120}));

  // Behind a full-screen window only the extra windows still shown are raised.
  raised.clear();
  // Set by the test because the fake show_hide_main_bar does not touch it. Windows 11 and 12
  // belong to the main monitor and drop out; 21 is on another one.
  bars->full_screen = true;
  send(Kind::foreground);
  EXPECT_EQ(raised, (std::vector<platform::Hwnd>{21}));
}

TEST_F(WindowEventsTest, WhileModeRulesAreOnTheVaskHearsOfEachOtherAppThatComesToTheFront) {
  struct Step {
    const char* what;
    bool on;
    std::optional<std::string> front;
    bool forget;  // set_mode_rules forgot the last app
    std::optional<std::string> told;
  };
  // last_app carries over from step to step. Having no app in front sends nothing, and edge.exe is
  // told a second time only because the last step clears last_app first.
  const Step steps[] = {
      {"rules off", false, "code.exe", false, std::nullopt},
      {"rules on", true, "code.exe", false, "code.exe"},
      {"the same app again", true, "code.exe", false, std::nullopt},
      {"no app in front", true, std::nullopt, false, std::nullopt},
      {"another app", true, "edge.exe", false, "edge.exe"},
      {"switched on again", true, "edge.exe", true, "edge.exe"},
  };
  start();
  // The clock then stays at 5000 for all the steps, so each foreground message must be handled at
  // once and none may be merged with the one before.
  run_to(5000);
  for (const Step& s : steps) {
    const auto before = events_named("fg-app").size();
    mode_rules->on = s.on;
    if (s.forget) mode_rules->last_app.clear();
    front = s.front;
    send(Kind::foreground);
    const auto told = events_named("fg-app");
    ASSERT_EQ(told.size() - before, s.told ? 1u : 0u) << s.what;
    if (!s.told) continue;
    EXPECT_EQ(told.back().target, "top") << s.what;
    EXPECT_EQ(told.back().payload, Json(*s.told)) << s.what;
  }
}

TEST_F(WindowEventsTest, TheAppInFrontIsItsImagesLowerCaseFileNameAndNeverThisProgram) {
  EXPECT_EQ(foreground_exe(), std::nullopt) << "no window in front";
  control::FakeWindow w;
  w.exe = "C:\\Program Files\\Editor\\Code.EXE";
  const platform::Hwnd editor = control::open_window(w);
  control::set_foreground(editor);
  EXPECT_EQ(foreground_exe(), "code.exe");

  platform::WindowSpec own;
  own.class_name = "VelMothTest";
  own.style = platform::kWS_POPUP | platform::kWS_VISIBLE;
  // Created through the platform layer, the window belongs to the test process itself, which is
  // the case foreground_exe() has to answer with nothing.
  const platform::Hwnd mine = platform::create_window(own);
  control::set_foreground(mine);
  EXPECT_EQ(foreground_exe(), std::nullopt);
  (void)platform::destroy_window(mine);
}

TEST_F(WindowEventsTest, AMoveChecksFullScreen120MsLaterAndRefreshesTheListsWhenTheBarsCameBack) {
  start();
  run_to(5000);
  main_came_back = true;
  send(Kind::moved);
  run_to(5400);
  EXPECT_EQ(within(times("main_check"), 5000, 5400), (Times{5120}));
  // Two delays in a row: the full-screen check at 5000 + 120, then, as the bars came back, the
  // windows timer for another 120 ms, which gives 5240.
  EXPECT_EQ(within(list_times, 5000, 5400), (Times{5240}));

  // Not back and no extra window: nothing to refresh.
  main_came_back = false;
  run_to(6000);
  send(Kind::moved);
  run_to(7000);
  EXPECT_EQ(within(times("main_check"), 6000, 7000), (Times{6120}));
  EXPECT_TRUE(within(list_times, 6000, 7000).empty());
}

TEST_F(WindowEventsTest, WindowListsGoOutOnlyWhenTheyChangedAndNeverToHiddenBars) {
  const auto list = [](const char* title, int active) {
    return Json{{"windows", Json::array({Json{{"hwnd", 5}, {"title", title}}})}, {"active", active}};
  };
  // bar-3 is hidden. Its device is still asked for below, but its list is not sent.
  docks = {{"bar-2", "\\\\.\\DISPLAY2", false}, {"bar-3", "\\\\.\\DISPLAY3", true}};
  lists = {list("a", 0), list("b", 0), list("c", 0)};
  start();
  run_to(200);
  EXPECT_EQ(asked_devices, (std::vector<std::string>{"\\\\.\\DISPLAY2", "\\\\.\\DISPLAY3"}));
  auto sent = events_named("windows");
  ASSERT_EQ(sent.size(), 2u) << "bar and bar-2; bar-3 is hidden";
  EXPECT_EQ(sent[0].target, "bar");
  EXPECT_EQ(sent[0].payload, list("a", 0));
  EXPECT_EQ(sent[1].target, "bar-2");

  struct Change {
    const char* what;
    std::uint32_t idle_ms;
    Json main;
    bool full_screen;
    bool sent;
  };
  // Each step is compared with the list last sent to the bar. The title "a3" is held back while
  // the user is away, then goes out with the changed active window. The list held back behind full
  // screen must not count as sent, or the last step would see no change.
  const Change changes[] = {
      {"unchanged", 0, list("a", 0), false, false},
      {"a title while the user is here", 1000, list("a2", 0), false, true},
      {"a title while the user is away", 180'000, list("a3", 0), false, false},
      {"more than a title while away", 180'000, list("a3", 7), false, true},
      {"a change behind a full-screen window", 0, list("z", 1), true, false},
      {"the same change once it ended", 0, list("z", 1), false, true},
  };
  long t = 1000;
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    control::set_idle_ms(c.idle_ms);
    bars->full_screen = c.full_screen;
    lists[0] = c.main;
    // Counted before time moves on, because a quick tick between two steps, such as the one at
    // 1400, may send the changed list before this step's message does.
    const auto before = events_named("windows").size();
    run_to(t);
    send(Kind::windows_changed);
    run_to(t + 200);
    sent = events_named("windows");
    std::size_t to_bar = 0;
    for (auto i = before; i < sent.size(); ++i) to_bar += sent[i].target == "bar";
    EXPECT_EQ(to_bar, c.sent ? 1u : 0u);
    EXPECT_EQ(sent.size() - before, to_bar) << "bar-2's list did not change";
    t += 600;
  }
}

TEST_F(WindowEventsTest, TheTickPlacesTheBarsAndFollowsMonitorsAndTheScreenSize) {
  bars->dock.window = 11;
  bars->dock.size = pack_size(1200, 64);
  bars->vask.window = 12;
  bars->vask.size = pack_size(800, 40);
  bars->vask.on = true;
  bars->vask.strip.outer = 0;
  start();
  run_to(700);
  EXPECT_EQ(placed, (std::vector<Placement>{{0, 0, 1200, 64, true}}));
  // The vask is centred: (1920 - 800) / 2 = 560. Its y is the outer edge of its strip, 0 here and
  // 30 further down.
  EXPECT_EQ(islands, (std::vector<Placement>{{560, 0, 800, 40, true}}));
  EXPECT_EQ(times("place_extra"), (Times{700}));
  EXPECT_TRUE(times("sync").empty());

  // Full screen: placed hidden; the vask sits under a top strip that begins lower.
  bars->full_screen = true;
  bars->vask.strip.outer = 30;
  run_to(1400);
  EXPECT_EQ(placed.back(), (Placement{0, 0, 1200, 64, false}));
  EXPECT_EQ(islands.back(), (Placement{560, 30, 800, 40, false}));
  bars->full_screen = false;

  // A new monitor: no sync while multiBar is off and no extra window exists, but the main bars
  // are placed again; with multiBar on the next change starts the sync.
  monitors.push_back({"\\\\.\\DISPLAY2", {1920, 0, 3840, 1080}, false});
  run_to(2100);
  EXPECT_TRUE(times("sync").empty());
  EXPECT_EQ(times("replace_main_bars"), (Times{2100}));
  EXPECT_EQ(within(times("extra_check"), 2100, 2100), Times{}) << "extra bars are left to the sync";
  services->prefs.set(Pref::multiBar, true);
  monitors.pop_back();
  run_to(2800);
  EXPECT_EQ(times("sync"), (Times{2800}));
  // A sync that found the shell not ready asks again at the next tick.
  bars->sync_retry = true;
  // The monitors are the same as at 2800, so this sync comes from the retry flag alone, and the
  // thread takes the flag back when it starts the sync.
  run_to(3500);
  EXPECT_EQ(times("sync"), (Times{2800, 3500}));
  EXPECT_FALSE(bars->sync_retry.load());

  // The screen size alone.
  control::move_monitor("\\\\.\\DISPLAY1", {0, 0, 2560, 1440});
  run_to(4200);
  // Only the desk's monitor was resized while the `monitors` records stayed the same, so 4200
  // comes from the screen size. The retry at 3500 did not place the main bars again.
  EXPECT_EQ(times("replace_main_bars"), (Times{2100, 2800, 4200}));
  // Centred on the new width: (2560 - 800) / 2 = 880.
  EXPECT_EQ(islands.back(), (Placement{880, 30, 800, 40, true}));
}

TEST_F(WindowEventsTest, WithoutTheChannelTheThreadLivesOnItsTicks) {
  start();
  run_to(5000);
  disconnect_window_events();
  send(Kind::work_area);
  run_to(20'000);
  EXPECT_TRUE(within(taken_times(Kind::work_area), 0, 20'000).empty());
  // With the channel a work_area message would have brought a tick within 300 ms; here the
  // schedule of 9200, 14200 and 19200 is untouched.
  EXPECT_EQ(within(times("taskbar_watch"), 5000, 20'000), (Times{9200, 14200, 19200}));
  EXPECT_EQ(within(list_times, 5000, 20'000), (Times{9320, 14320, 19320}));
}

// The thread with the bar code it calls in the program, on the desk.
class WindowEventsWithTheBars : public test::BarsTest {
 protected:
  void TearDown() override {
    clock->shutdown();
    thread.reset();
  }
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::unique_ptr<WindowEventsThread> thread;
};

TEST_F(WindowEventsWithTheBars, AfterExplorerRestartsTheDocksStripIsBackHalfASecondLater) {
  const platform::Hwnd dock = bar_window("bar");
  bars->dock.window = dock;
  bars->dock.reserve = 60;
  bars->dock.size = pack_size(600, 80);
  appbar_register(*bars, dock);
  reserve_strip(*bars, dock, 60, false);
  // The bottom 60 of 1080 rows, from 1020 down, over the full width.
  const platform::Rect strip{0, 1020, 1920, 1080};
  ASSERT_EQ(control::app_bar_rect(dock), strip);

  // `calls` is left at its default, so nothing is faked and the recovery has to work on the
  // simulated desk.
  WindowEventsOptions options;
  options.clock = clock;
  auto started = WindowEventsThread::start(bars, std::move(options));
  ASSERT_TRUE(started.has_value()) << started.error();
  thread = std::move(*started);
  const time_point t0 = clock->now();

  control::restart_explorer();  // Explorer forgot the dock's strip
  ASSERT_EQ(platform::get_work_area(), (platform::Rect{0, 0, 1920, 1080}));
  send_window_event(Kind::explorer_restarted);
  clock->settle();
  EXPECT_EQ(logged("explorer restarted:").size(), 1u);
  // Stopping at 499 and then at 500 pins the delay to the millisecond: the strip is still missing
  // at the first and back at the second.
  clock->advance_to(t0 + 499ms);
  EXPECT_EQ(control::app_bar_rect(dock), std::nullopt);
  clock->advance_to(t0 + 500ms);
  EXPECT_EQ(control::app_bar_rect(dock), strip);
  EXPECT_EQ(platform::get_work_area(), (platform::Rect{0, 0, 1920, 1020}));
}

TEST(DebounceTimer, FiresAfterTheDelayAndKeepsItsSpacing) {
  std::atomic<bool> flag{true};
  // The arguments are the delay after start(), the least spacing between two firings, and the flag
  // that a firing clears so that the next message can pass.
  DebounceTimer timer(120ms, 500ms, &flag);
  const time_point t0{};
  EXPECT_FALSE(timer.deadline().has_value());
  // A timer that was not started does not fire, however late it is asked.
  EXPECT_FALSE(timer.fire(t0 + 1h));
  timer.start(t0);
  timer.start(t0 + 50ms);  // a burst keeps its first instant
  EXPECT_EQ(timer.deadline(), t0 + 120ms);
  EXPECT_FALSE(timer.fire(t0 + 119ms));
  EXPECT_TRUE(timer.fire(t0 + 120ms));
  EXPECT_FALSE(flag.load());
  EXPECT_FALSE(timer.deadline().has_value());
  // Soon after a firing the spacing decides; long after it the delay does.
  timer.start(t0 + 200ms);
  // The last firing was at 120 ms, so the spacing allows 120 + 500 = 620, later than the delay's
  // 200 + 120 = 320. The later of the two wins.
  EXPECT_EQ(timer.deadline(), t0 + 620ms);
  EXPECT_TRUE(timer.fire(t0 + 620ms));
  timer.start(t0 + 5s);
  // Here the spacing ended at 620 + 500 = 1120 ms, long before 5120, so the delay decides.
  EXPECT_EQ(timer.deadline(), t0 + 5s + 120ms);
}

}  // namespace
}  // namespace velmoth
