// Full screen and stand-down: which foreground window counts as full screen on a bar's monitor,
// how the main and extra bars hide and come back, how a bar is put back on top, and how the
// program steps aside for a remote session (strips given up, Windows' taskbar back) and returns.
#include "bar/fullscreen.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bar/bars.hpp"
#include "bar/strips.hpp"
#include "bar/taskbar.hpp"
#include "platform/display.hpp"
#include "platform/env.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/window.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace platform;
namespace control = platform::desk::control;

// Runs the full-screen and stand-down functions against a simulated desktop of two monitors side
// by side, both 1920 x 1080. A test sets what the desk reports (the foreground window, the
// notification state, the session) or a flag in the shared bar state, calls the function, and then
// reads window visibility, z-order or app-bar strips back from the desk. The first fixture
// supplies the monitors and windows; the second builds on it with three bars that already hold
// strips. Explorer's asynchronous work waits for control::settle(), so the stand-down tests settle
// before they look at the tray or the taskbar state.
constexpr Rect kPrimary{0, 0, 1920, 1080};
constexpr Rect kSecond{1920, 0, 3840, 1080};

// An extra window of the second monitor.
BarEntry entry(std::string label, Hwnd window = 0, bool hidden = false) {
  BarEntry e;
  e.label = std::move(label);
  // Device and monitor are fixed, so an entry belongs to the second monitor whatever its label
  // says. The label still matters: the vask test tells "top-" entries from "bar-" ones by it.
  e.device = "\\\\.\\DISPLAY2";
  e.monitor = kSecond;
  e.window = window;
  e.hidden = hidden;
  return e;
}

// A fresh two-monitor desk for each test, with helpers for the program's own windows and for those
// of other programs. Which helper made a window matters, because the program's own windows are
// exempt from the full-screen and raising rules.
class FullScreen : public test::StandinTest {
 protected:
  void SetUp() override {
    control::set_machine_dir(machine.host("machine"));
    // scenario() is virtual and SetUp() runs after construction, so a derived fixture's desk is
    // the one used here. The second monitor is plugged in afterwards because the reset starts the
    // desk afresh.
    control::reset(scenario());
    control::plug_monitor({"\\\\.\\DISPLAY2", kSecond, false, 1.0});
    control::set_auto_pump(false);  // Explorer takes the asynchronous calls at settle()
    // This flag is not part of `bars` and outlives a test. It is cleared here and again in
    // TearDown() so that a test that wants the taskbar hidden does not affect the next.
    taskbar_wanted_hidden().store(false);
    // Counts the wake calls, which lets a test tell a real change of state from a repeated call
    // that found nothing to do.
    bars->neighbours.wake_hits = [this] { ++wakes; };
  }
  void TearDown() override {
    for (Hwnd h : own_) destroy_window(h);
    taskbar_wanted_hidden().store(false);
    control::set_auto_pump(true);
  }
  // The taskbar auto-hides, so that a maximised window covers its whole monitor.
  virtual desk::Scenario scenario() {
    auto sc = desk::empty_scenario();
    sc.taskbar_autohide = true;
    return sc;
  }

  // A window of this program: a bar along the bottom of `monitor`, shown and topmost.
  Hwnd bar_window(const Rect& monitor, const char* cls = "VelMothBar") {
    WindowSpec spec;
    spec.class_name = cls;
    spec.style = kWS_POPUP | kWS_VISIBLE;
    spec.ex_style = kWS_EX_TOPMOST | kWS_EX_TOOLWINDOW;
    // A strip 60 pixels high at the bottom: for kPrimary it is {0, 1020, 1920, 1080}. Windows of
    // the top-bar class get the same place, since these tests look at visibility and order rather
    // than at where the window lies.
    spec.rect = {monitor.left, monitor.bottom - 60, monitor.right, monitor.bottom};
    const Hwnd h = create_window(spec);
    own_.push_back(h);
    return h;
  }
  // Another program's window, brought to the front.
  static Hwnd program_window(Rect rect, std::uint32_t style, int show = -1, std::string cls = "AppWindow") {
    control::FakeWindow w;
    w.rect = rect;
    w.style = style;
    w.class_name = std::move(cls);
    const Hwnd h = control::open_window(w);
    control::set_foreground(h);
    // The window is opened with `rect` and brought forward first, so a maximise command acts on a
    // window that had a smaller restored size. -1 means no command; the test is >= 0 because
    // SW_HIDE is 0.
    if (show >= 0) control::show(h, show);
    return h;
  }
  static Hwnd ordinary_window() { return program_window({200, 200, 800, 600}, kWS_OVERLAPPEDWINDOW); }

  std::shared_ptr<Bars> bars = std::make_shared<Bars>();
  std::atomic<int> wakes{0};

 private:
  std::vector<Hwnd> own_;
};

TEST_F(FullScreen, TheForegroundWindowIsFullScreenOnlyOnItsOwnMonitorAndWhenItReallyIs) {
  const Hwnd primary_bar = bar_window(kPrimary);
  const Hwnd second_bar = bar_window(kSecond);
  constexpr Rect kSmall{300, 200, 1100, 800};
  // The defaults describe a borderless window that covers the primary monitor, with notifications
  // accepted and no bar affected. A row names only what differs from that.
  struct Case {
    const char* what;
    Rect rect = kPrimary;
    std::uint32_t style = kWS_POPUP;
    int show = -1;  // a show command after the window came to the front
    std::uint32_t state = kQUNS_ACCEPTS_NOTIFICATIONS;
    std::int32_t state_error = 0;
    bool primary = false;  // the answer for the primary monitor's bar
    bool second = false;   // and for the second monitor's
  };
  // Size: a bottom edge of 1079 instead of 1080 is not covering, while 8 pixels past each edge is.
  // Frame: a maximised window with a full caption or a sizing frame is an ordinary one, though the
  // auto-hiding taskbar lets it fill the monitor. WS_CAPTION contains the WS_BORDER bit, so the
  // caption has to be matched as a whole or the thin-border row would fail. State: presentation,
  // Direct3D and busy make even a small window count, on its own monitor only; when the query
  // fails, geometry alone decides.
  const Case cases[] = {
      {.what = "borderless, covering", .primary = true},
      {.what = "borderless, past every edge", .rect = {-8, -8, 1928, 1088}, .primary = true},
      {.what = "one pixel short", .rect = {0, 0, 1920, 1079}},
      {.what = "framed, covering, not maximised", .style = kWS_OVERLAPPEDWINDOW, .primary = true},
      {.what = "framed, maximised", .rect = kSmall, .style = kWS_OVERLAPPEDWINDOW, .show = kSW_MAXIMIZE},
      {.what = "borderless, maximised", .rect = kSmall, .show = kSW_MAXIMIZE, .primary = true},
      {.what = "maximised, sizing frame only",
       .rect = kSmall,
       .style = kWS_POPUP | kWS_THICKFRAME,
       .show = kSW_MAXIMIZE},
      {.what = "maximised, caption without sizing frame",
       .rect = kSmall,
       .style = kWS_POPUP | kWS_CAPTION,
       .show = kSW_MAXIMIZE},
      {.what = "maximised, thin border only",
       .rect = kSmall,
       .style = kWS_POPUP | kWS_BORDER,
       .show = kSW_MAXIMIZE,
       .primary = true},
      {.what = "minimised", .show = kSW_SHOWMINNOACTIVE},
      {.what = "small, presentation mode", .rect = kSmall, .state = kQUNS_PRESENTATION_MODE, .primary = true},
      {.what = "small, Direct3D full screen",
       .rect = kSmall,
       .state = kQUNS_RUNNING_D3D_FULL_SCREEN,
       .primary = true},
      {.what = "small, busy", .rect = kSmall, .state = kQUNS_BUSY, .primary = true},
      {.what = "small, quiet time", .rect = kSmall, .state = kQUNS_QUIET_TIME},
      {.what = "small, state query failing", .rect = kSmall, .state_error = -2147467259},
      {.what = "covering, state query failing", .state_error = -2147467259, .primary = true},
      {.what = "covering the second monitor", .rect = kSecond, .second = true},
      {.what = "small on the second monitor, presentation mode",
       .rect = {2200, 200, 2600, 600},
       .state = kQUNS_PRESENTATION_MODE,
       .second = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both are set on each pass, so nothing carries over from the row before; an error of 0 makes
    // the query succeed again.
    control::set_notification_state(c.state);
    control::fail_notification_state(c.state_error);
    const Hwnd h = program_window(c.rect, c.style, c.show);
    // A show command could have cost the window its foreground place. Without this check, a false
    // answer might only mean that another window was in front.
    ASSERT_EQ(get_foreground_window(), h);
    EXPECT_EQ(fullscreen_on_monitor(primary_bar), c.primary);
    EXPECT_EQ(fullscreen_on_monitor(second_bar), c.second);
    control::close_window(h);
  }
}

TEST_F(FullScreen, NeitherTheShellNorTheProgramItselfIsEverFullScreen) {
  const Hwnd bar = bar_window(kPrimary);
  // With this state and a covering window, both grounds for full screen are met. The false answers
  // below can therefore only come from the exemptions for shell classes and own windows.
  control::set_notification_state(kQUNS_PRESENTATION_MODE);
  for (std::string_view cls : kShellClasses) {
    SCOPED_TRACE(cls);
    const Hwnd h = program_window(kPrimary, kWS_POPUP, -1, std::string(cls));
    EXPECT_FALSE(fullscreen_on_monitor(bar));
    control::close_window(h);
  }
  // Not a shell class: the list is compared exactly.
  const Hwnd lookalike = program_window(kPrimary, kWS_POPUP, -1, "progman");
  EXPECT_TRUE(fullscreen_on_monitor(bar));
  control::close_window(lookalike);

  // One of the program's own windows covering the monitor.
  const Hwnd ours = bar_window(kPrimary, "VelMothSettings");
  // bar_window() makes a strip 60 pixels high, so the window has to be stretched before it covers
  // the monitor.
  control::move_window(ours, kPrimary);
  control::set_foreground(ours);
  ASSERT_EQ(get_foreground_window(), ours);
  EXPECT_FALSE(fullscreen_on_monitor(bar));
}

// In this test show_hide_main_bar() returns true only from the call that brings the bars back;
// hiding them and finding nothing to do both give false. The wake count rises once per change in
// either direction.
TEST_F(FullScreen, TheMainBarsHideForFullScreenAndComeBackWithoutActivation) {
  const Hwnd dock = bar_window(kPrimary);
  const Hwnd vask = bar_window(kPrimary, "VelMothTop");
  // The dock is passed to the call, but the vask is found through the shared state, so it has to
  // be stored there to be hidden and shown along with it.
  bars->vask.window.store(vask);
  const Hwnd other = ordinary_window();

  EXPECT_FALSE(show_hide_main_bar(*bars, dock));
  EXPECT_EQ(wakes.load(), 0) << "nothing changed";

  const Hwnd game = program_window(kPrimary, kWS_POPUP);
  EXPECT_FALSE(show_hide_main_bar(*bars, dock));
  EXPECT_TRUE(bars->full_screen.load());
  EXPECT_FALSE(is_window_visible(dock));
  EXPECT_FALSE(is_window_visible(vask));
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_FALSE(show_hide_main_bar(*bars, dock));
  EXPECT_EQ(wakes.load(), 1) << "still full screen";

  // The covering window is still open and merely loses the foreground, which is enough to end full
  // screen.
  control::set_foreground(other);
  EXPECT_TRUE(show_hide_main_bar(*bars, dock));
  EXPECT_FALSE(bars->full_screen.load());
  EXPECT_TRUE(is_window_visible(dock));
  EXPECT_TRUE(is_window_visible(vask));
  EXPECT_EQ(get_foreground_window(), other) << "shown without activation";
  EXPECT_EQ(wakes.load(), 2);

  // A vask switched off stays hidden when the dock comes back.
  bars->vask.on.store(false);
  control::set_foreground(game);
  EXPECT_FALSE(show_hide_main_bar(*bars, dock));
  control::set_foreground(other);
  EXPECT_TRUE(show_hide_main_bar(*bars, dock));
  EXPECT_TRUE(is_window_visible(dock));
  EXPECT_FALSE(is_window_visible(vask));

  // Standing down hides them whatever is in front, once.
  bars->stand_down.store(true);
  EXPECT_FALSE(show_hide_main_bar(*bars, dock));
  EXPECT_TRUE(bars->full_screen.load());
  EXPECT_FALSE(is_window_visible(dock));
  // Taken after the first hide, so that the comparison below shows the repeated call does not wake
  // again.
  const int woken = wakes.load();
  EXPECT_FALSE(show_hide_main_bar(*bars, dock));
  EXPECT_EQ(wakes.load(), woken);

  // Without a wake hook the bars still follow.
  bars->stand_down.store(false);
  // The hook is now empty, so the change back has to go through without calling it.
  bars->neighbours.wake_hits = nullptr;
  EXPECT_TRUE(show_hide_main_bar(*bars, dock));
  EXPECT_TRUE(is_window_visible(dock));
}

TEST_F(FullScreen, EachExtraBarFollowsItsOwnMonitor) {
  const Hwnd dock = bar_window(kPrimary);
  const Hwnd extra_dock = bar_window(kSecond);
  const Hwnd extra_vask = bar_window(kSecond, "VelMothTop");
  bars->registry.with([&](std::vector<BarEntry>& entries) {
    entries.push_back(entry("bar-2", extra_dock));
    entries.push_back(entry("top-2", extra_vask));
    // Its window is 0. The entry keeps hidden == false while the other two on the same monitor are
    // hidden, which is why the expected flags are {true, true, false}.
    entries.push_back(entry("bar-3"));  // not placed yet
  });
  const auto hidden = [&] {
    return bars->registry.with([](const std::vector<BarEntry>& entries) {
      std::vector<bool> out;
      for (const auto& e : entries) out.push_back(e.hidden);
      return out;
    });
  };

  const Hwnd game = program_window(kSecond, kWS_POPUP);
  EXPECT_FALSE(show_hide_extra_bars(*bars));
  EXPECT_EQ(hidden(), (std::vector<bool>{true, true, false}));
  EXPECT_FALSE(is_window_visible(extra_dock));
  EXPECT_FALSE(is_window_visible(extra_vask));
  EXPECT_FALSE(show_hide_main_bar(*bars, dock));
  EXPECT_FALSE(bars->full_screen.load()) << "the primary monitor's bars are not affected";
  EXPECT_TRUE(is_window_visible(dock));

  // While the sync rebuilds the windows nothing is touched.
  bars->sync_running.store(true);
  control::close_window(game);
  EXPECT_FALSE(show_hide_extra_bars(*bars));
  EXPECT_EQ(hidden(), (std::vector<bool>{true, true, false}));
  bars->sync_running.store(false);

  EXPECT_TRUE(show_hide_extra_bars(*bars));
  EXPECT_EQ(hidden(), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(is_window_visible(extra_dock));
  EXPECT_TRUE(is_window_visible(extra_vask));
  EXPECT_FALSE(show_hide_extra_bars(*bars));
}

// The entries have no real windows, so the answers rest on the flags alone. One shown extra bar is
// enough for true, and so is the main bars not being in full screen, even with both extras hidden.
TEST_F(FullScreen, BarsAreVisibleUnlessFullScreenHidesEveryOne) {
  EXPECT_TRUE(bars_visible(*bars));
  bars->full_screen.store(true);
  EXPECT_FALSE(bars_visible(*bars)) << "no extra window";
  bars->registry.with([](std::vector<BarEntry>& e) {
    e.push_back(entry("bar-2", 0, true));
    e.push_back(entry("bar-3", 0, false));
  });
  EXPECT_TRUE(bars_visible(*bars));
  bars->registry.with([](std::vector<BarEntry>& e) { e[1].hidden = true; });
  EXPECT_FALSE(bars_visible(*bars));
  bars->full_screen.store(false);
  EXPECT_TRUE(bars_visible(*bars));
}

// The reverse question, asked of vasks only: full screen must hold on the main bars and no "top-"
// entry may be shown. The shown "bar-2" does not count against it.
TEST_F(FullScreen, EveryVaskIsHiddenOnlyWhenFullScreenHidesEachExtraVask) {
  EXPECT_FALSE(every_vask_hidden(*bars));
  bars->full_screen.store(true);
  EXPECT_TRUE(every_vask_hidden(*bars)) << "no extra vask";
  bars->registry.with([](std::vector<BarEntry>& e) {
    e.push_back(entry("bar-2", 0, false));  // a shown extra dock is no vask
    e.push_back(entry("top-2", 0, true));
    e.push_back(entry("top-3", 0, false));
  });
  EXPECT_FALSE(every_vask_hidden(*bars)) << "top-3 is shown";
  bars->registry.with([](std::vector<BarEntry>& e) { e[2].hidden = true; });
  EXPECT_TRUE(every_vask_hidden(*bars));
  bars->full_screen.store(false);
  EXPECT_FALSE(every_vask_hidden(*bars));
}

TEST_F(FullScreen, ABarIsRaisedOnlyWhenAnotherProgramStandsAboveIt) {
  // The z-order lists the topmost window first, so a smaller position means nearer the front. A
  // handle missing from the list is found at end(), so a missing `b` would make this true.
  const auto above = [](Hwnd a, Hwnd b) {
    const auto z = control::z_order();
    return std::find(z.begin(), z.end(), a) < std::find(z.begin(), z.end(), b);
  };
  const Hwnd bar = bar_window(kPrimary);
  const auto topmost_window = [](bool visible) {
    control::FakeWindow w;
    w.topmost = true;
    w.visible = visible;
    return control::open_window(w);
  };

  // Passed over: a hidden window of another program, and the program's own windows.
  const Hwnd hidden = topmost_window(false);
  const Hwnd ours = bar_window(kPrimary, "VelMothTop");
  raise_bar(bar);
  EXPECT_TRUE(above(ours, bar));
  EXPECT_TRUE(above(hidden, bar));

  const Hwnd visible = topmost_window(true);
  raise_bar(bar);
  EXPECT_TRUE(above(bar, visible));

  // A bar that lost its topmost place gets it back.
  ASSERT_TRUE(set_window_pos(bar, kHWND_NOTOPMOST, 0, 0, 0, 0, kSWP_NOMOVE | kSWP_NOSIZE | kSWP_NOACTIVATE));
  ASSERT_EQ(get_window_long(bar, kGWL_EXSTYLE) & kWS_EX_TOPMOST, 0);
  raise_bar(bar);
  EXPECT_NE(get_window_long(bar, kGWL_EXSTYLE) & kWS_EX_TOPMOST, 0);
  // There is nothing to compare for a null handle; the call only has to return.
  raise_bar(0);
}

TEST_F(FullScreen, ARemoteSessionStandsDownUnlessItIsTheSandboxUser) {
  // The environment belongs to the whole process, so the name is put back after the loop. The rows
  // use EXPECT rather than ASSERT, so a failing row does not skip that.
  const auto saved = get_env("USERNAME");
  struct Case {
    bool remote;
    std::optional<std::string> user;
    bool stands_down;
  };
  // The name is compared whole and without regard to case: "wdagutilityaccount" is the sandbox
  // user, "WDAGUtilityAccount2" is not. A missing name in a remote session stands down like an
  // ordinary user, and a local session never does in these rows.
  const Case cases[] = {
      {true, "WDAGUtilityAccount", false}, {true, "wdagutilityaccount", false}, {true, "alice", true},
      {true, "WDAGUtilityAccount2", true}, {true, std::nullopt, true},          {false, "alice", false},
      {false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.remote ? "remote, " : "local, ") + c.user.value_or("<no USERNAME>"));
    control::set_remote_session(c.remote);
    if (c.user) {
      set_env("USERNAME", *c.user);
    } else {
      unset_env("USERNAME");
    }
    EXPECT_EQ(is_remote_session(), c.stands_down);
  }
  if (saved) {
    set_env("USERNAME", *saved);
  } else {
    unset_env("USERNAME");
  }
}

// Standing down with the taskbar as Explorer left it (always on top, no auto-hide) and a guard.
class StandDown : public FullScreen {
 protected:
  void SetUp() override {
    // Has to come first: it resets the desk, and the bars below must be created on the desk the
    // test will use.
    FullScreen::SetUp();
    bars->guard.alive = [] { return true; };
    dock = bar_window(kPrimary);
    vask = bar_window(kPrimary, "VelMothTop");
    extra = bar_window(kSecond);
    bars->dock.window.store(dock);
    bars->vask.window.store(vask);
    bars->registry.with([&](std::vector<BarEntry>& e) { e.push_back(entry("bar-2", extra)); });
    // Each bar holds its strip: the docks at the bottom, the vask at the top.
    const std::pair<Hwnd, Edge> strips[] = {{dock, Edge::bottom}, {vask, Edge::top}, {extra, Edge::bottom}};
    // Registration comes before the position, as the app-bar protocol requires. Each strip is 60
    // pixels thick, and the edge given here is what counts, not where bar_window() first put the
    // window.
    for (const auto& [h, edge] : strips) {
      appbar_register(*bars, h);
      appbar_set_pos(*bars, h, 60, edge, h == extra ? kSecond : kPrimary, {});
    }
  }
  desk::Scenario scenario() override { return desk::empty_scenario(); }

  // Which bars are registered app bars, and which hold a strip.
  std::vector<bool> registered() const {
    // Uses a position query as a probe: the desk answers nonzero for a registered bar. A query
    // reserves nothing, so asking leaves the strips unchanged.
    std::vector<bool> out;
    for (Hwnd h : {dock, vask, extra}) {
      AppBarData d;
      d.hwnd = h;
      d.edge = kABE_BOTTOM;
      d.rc = kPrimary;
      out.push_back(sh_app_bar_message(kABM_QUERYPOS, d) != 0);
    }
    return out;
  }
  // Separate from registered() because a bar can be registered without a strip, as after
  // come_back().
  std::vector<bool> holding_strips() const {
    return {control::app_bar_rect(dock).has_value(), control::app_bar_rect(vask).has_value(),
            control::app_bar_rect(extra).has_value()};
  }

  static std::uint32_t taskbar_state() {
    AppBarData d;
    return static_cast<std::uint32_t>(sh_app_bar_message(kABM_GETSTATE, d));
  }
  static bool tray_visible() { return is_window_visible(control::explorer_tray()); }
  std::vector<bool> bars_shown() const {
    return {is_window_visible(dock), is_window_visible(vask), is_window_visible(extra)};
  }
  std::string log() const { return test::read_host(machine.velmoth("velmoth.log")); }
  std::string restore_file() const { return machine.velmoth("taskbar-before.txt"); }

  Hwnd dock = 0;
  Hwnd vask = 0;
  Hwnd extra = 0;
};

TEST_F(StandDown, TheTaskbarComesBackAsItWasAndTheBarsHideUntilTheSessionIsLocal) {
  // The wish to hide the taskbar is set as well as the hide itself, because come_back() goes by
  // the wish when it decides whether to hide it again.
  taskbar_wanted_hidden().store(true);
  taskbar_hide(*bars);
  control::settle();
  ASSERT_FALSE(tray_visible());
  ASSERT_EQ(taskbar_state(), kABS_AUTOHIDE);
  ASSERT_EQ(holding_strips(), (std::vector<bool>{true, true, true}));

  // The caller sets the flag before the call, since the flag is what keeps the bars hidden
  // whatever window is in front. It is likewise cleared before come_back(), or the bars would stay
  // hidden.
  bars->stand_down.store(true);
  stand_down(*bars);
  control::settle();
  EXPECT_TRUE(tray_visible());
  EXPECT_EQ(taskbar_state(), kABS_ALWAYSONTOP) << "the state from before the hide";
  EXPECT_FALSE(test::host_exists(restore_file()));
  EXPECT_EQ(registered(), (std::vector<bool>{false, false, false}));
  // 1080 - 1032 leaves 48 pixels for the taskbar. A top of 0 shows that the vask's 60 pixels were
  // given up too.
  EXPECT_EQ(get_work_area(), (Rect{0, 0, 1920, 1032})) << "only Windows' taskbar holds a strip";
  EXPECT_EQ(bars_shown(), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(bars->full_screen.load());
  EXPECT_FALSE(bars_visible(*bars));
  EXPECT_NE(log().find("remote desktop: stand down on: bars hidden, Windows taskbar back"),
            std::string::npos);

  bars->stand_down.store(false);
  come_back(*bars);
  control::settle();
  EXPECT_FALSE(tray_visible()) << "hidden again: it is wanted hidden";
  EXPECT_EQ(taskbar_state(), kABS_AUTOHIDE);
  // Hiding again writes the restore file anew. Its 2 is the value of ABS_ALWAYSONTOP, the state
  // the taskbar had just before this second hide.
  EXPECT_EQ(test::read_host(restore_file()), "2");
  EXPECT_EQ(bars_shown(), (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(bars->full_screen.load());
  // Registered again; the recovery the caller arms then reserves the strips.
  EXPECT_EQ(registered(), (std::vector<bool>{true, true, true}));
  EXPECT_NE(log().find("remote desktop: stand down off: bars and taskbar hiding back"), std::string::npos);
}

// The counterpart of the test above: SetUp() left the taskbar not wanted hidden, so come_back()
// has no reason to hide it or to write a restore file.
TEST_F(StandDown, ComingBackLeavesAWantedTaskbarAndAFullScreenWindowAsTheyAre) {
  bars->stand_down.store(true);
  stand_down(*bars);
  control::settle();
  ASSERT_TRUE(tray_visible());

  // Opened while the bars are already hidden and still in front when they return. It covers the
  // primary monitor only, so the dock and vask stay hidden while the extra bar on the second
  // monitor is shown.
  program_window(kPrimary, kWS_POPUP);  // a full-screen window on the primary monitor
  bars->stand_down.store(false);
  come_back(*bars);
  control::settle();
  EXPECT_TRUE(tray_visible()) << "not wanted hidden";
  EXPECT_FALSE(test::host_exists(restore_file()));
  EXPECT_EQ(bars_shown(), (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(bars->full_screen.load());
}

}  // namespace
}  // namespace velmoth
