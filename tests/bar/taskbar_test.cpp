// Windows' taskbar: given back (the state recorded in the restore file, Explorer's windows shown
// again, the file gone) and hidden only while a guard would give it back, with the watch, the
// peek and the two commands; no window but Explorer's is ever taken for its taskbar.
#include "bar/taskbar.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "bar/bars.hpp"
#include "platform/display.hpp"
#include "platform/message.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/files_control.hpp"
#include "platform/window.hpp"
#include "support/command_fixture.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace platform;
namespace control = platform::desk::control;
using test::host_exists;
using test::write_host;

class TaskbarRestore : public test::StandinTest {
 protected:
  void SetUp() override {
    control::set_machine_dir(machine.host("machine"));
    control::reset(scenario());
    control::set_auto_pump(false);  // Explorer takes the asynchronous calls at settle()
  }
  void TearDown() override { control::set_auto_pump(true); }
  virtual desk::Scenario scenario() { return desk::empty_scenario(); }

  // As the hide leaves it: auto-hide on, the window hidden.
  static void hide_as_the_bars_do(std::uint32_t state = kABS_AUTOHIDE) {
    set_state(state);
    show_window(control::explorer_tray(), kSW_HIDE);
  }
  static void set_state(std::uint32_t state) {
    AppBarData d;
    d.lparam = state;
    sh_app_bar_message(kABM_SETSTATE, d);
  }
  static std::uint32_t state() {
    AppBarData d;
    return static_cast<std::uint32_t>(sh_app_bar_message(kABM_GETSTATE, d));
  }
  std::string restore_file() const { return machine.velmoth("taskbar-before.txt"); }
};

TEST_F(TaskbarRestore, TheRecordedStateIsGivenBackAndAnyOtherFileOnlyShowsTheTaskbar) {
  struct Case {
    const char* file;
    std::uint32_t state_after;  // 0: the state the hide left (auto-hide off, as set below)
  };
  const Case cases[] = {
      {" 3\r\n", 3}, {"+1", 1}, {"2", 2},          {"-1", 0},  {"abc", 0},
      {"", 0},       {"+", 0},  {"4294967296", 0}, {"1 2", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("file \"") + c.file + "\"");
    hide_as_the_bars_do(0);
    write_host(restore_file(), c.file);
    taskbar_restore();
    control::settle();
    EXPECT_EQ(state(), c.state_after);
    EXPECT_TRUE(is_window_visible(control::explorer_tray()));
    EXPECT_FALSE(host_exists(restore_file()));
  }
}

TEST_F(TaskbarRestore, WithoutARestoreFileTheTaskbarIsStillShown) {
  hide_as_the_bars_do();
  taskbar_restore();
  control::settle();
  EXPECT_TRUE(is_window_visible(control::explorer_tray()));
  EXPECT_EQ(state(), kABS_AUTOHIDE);  // nothing recorded, nothing set
  EXPECT_TRUE(taskbar_shown_since().has_value());
}

TEST_F(TaskbarRestore, AShowThatMustNotHangGoesAheadWithoutAHeldLock) {
  // The lock held by another thread (a hung main thread): shown after the wait, without it.
  hide_as_the_bars_do();
  std::promise<void> held, release;
  std::thread holder([&] {
    std::lock_guard lock(taskbar_window_lock());
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  EXPECT_FALSE(show_taskbar_within(true, std::chrono::milliseconds(50)));
  release.set_value();
  holder.join();
  control::settle();
  EXPECT_TRUE(is_window_visible(control::explorer_tray()));
  // A free lock is taken.
  hide_as_the_bars_do();
  EXPECT_TRUE(show_taskbar_within(true, std::chrono::milliseconds(50)));
  control::settle();
  EXPECT_TRUE(is_window_visible(control::explorer_tray()));
}

TEST_F(TaskbarRestore, OnlyExplorersTrayWindowIsEverAddressed) {
  // The program's own tray host and another program both make a "Shell_TrayWnd", above
  // Explorer's in the z-order, hidden; one program's name even ends in "explorer.exe".
  WindowSpec own;
  own.class_name = "Shell_TrayWnd";
  own.style = kWS_POPUP;
  own.ex_style = kWS_EX_TOPMOST;
  const Hwnd ours = create_window(own);
  ASSERT_NE(ours, 0);
  control::FakeWindow other;
  other.exe = "C:\\Tools\\myexplorer.exe";
  other.class_name = "Shell_TrayWnd";
  other.visible = false;
  other.topmost = true;
  const Hwnd theirs = control::open_window(other);

  ASSERT_EQ(find_window_ex(0, 0, std::string("Shell_TrayWnd"), std::nullopt), theirs);
  hide_as_the_bars_do();
  EXPECT_EQ(find_shell_window(), std::vector<Hwnd>{control::explorer_tray()});
  write_host(restore_file(), "0");
  taskbar_restore();
  control::settle();
  EXPECT_TRUE(is_window_visible(control::explorer_tray()));
  EXPECT_FALSE(is_window_visible(ours));
  EXPECT_FALSE(is_window_visible(theirs));

  // With Explorer gone nothing is Explorer's taskbar, and nothing else is shown in its place.
  control::stop_explorer();
  EXPECT_TRUE(find_shell_window().empty());
  taskbar_restore();
  control::settle();
  EXPECT_FALSE(is_window_visible(ours));
  EXPECT_FALSE(is_window_visible(theirs));
  destroy_window(ours);
}

class SecondaryTaskbars : public TaskbarRestore {
 protected:
  desk::Scenario scenario() override {
    auto sc = desk::empty_scenario();
    sc.monitors.push_back({"\\\\.\\DISPLAY2", {1920, 0, 3840, 1080}, false, 1.0});
    sc.monitors.push_back({"\\\\.\\DISPLAY3", {3840, 0, 5760, 1080}, false, 1.0});
    return sc;
  }
  static std::vector<bool> secondary_visible() {
    std::vector<bool> out;
    for (const char* device : {"\\\\.\\DISPLAY2", "\\\\.\\DISPLAY3"}) {
      Hwnd h = 0;
      while ((h = find_window_ex(0, h, std::string("Shell_SecondaryTrayWnd"), std::nullopt)) != 0) {
        const auto info = get_monitor_info(monitor_from_window(h, kMONITOR_DEFAULTTONEAREST));
        if (info && info->device == device) out.push_back(is_window_visible(h));
      }
    }
    return out;
  }
};

TEST_F(SecondaryTaskbars, HiddenOnTheListedMonitorsAndAllShownByARestore) {
  show_secondary_taskbars({"\\\\.\\DISPLAY2"});
  control::settle();
  EXPECT_EQ(secondary_visible(), (std::vector<bool>{false, true}));
  show_secondary_taskbars({"\\\\.\\DISPLAY2", "\\\\.\\DISPLAY3"});
  control::settle();
  EXPECT_EQ(secondary_visible(), (std::vector<bool>{false, false}));
  taskbar_restore();
  control::settle();
  EXPECT_EQ(secondary_visible(), (std::vector<bool>{true, true}));
}

// --- Hiding: only while a guard would give the taskbar back. ---

// The guard as the bar code sees it: a record, whether its process still runs, and the restart,
// after which the new guard runs at once. The record's first read can be held shut, so that a
// thread reaching the watch waits there until the test opens it.
struct FakeGuard {
  std::atomic<bool> recorded{true};
  std::atomic<bool> running{true};
  std::atomic<int> starts{0};
  std::promise<void> open;
  std::shared_future<void> opened;

  void hold_shut() { opened = open.get_future().share(); }

  GuardHooks hooks() {
    GuardHooks g;
    g.recorded = [this] {
      if (opened.valid()) opened.wait();
      return recorded.load();
    };
    g.alive = [this] { return recorded.load() && running.load(); };
    g.clear = [this] { recorded.store(false); };
    g.start_done = [] { return true; };
    g.start = [this] {
      ++starts;
      recorded.store(true);
      running.store(true);
    };
    return g;
  }
};

class TaskbarHiding : public TaskbarRestore {
 protected:
  void SetUp() override {
    TaskbarRestore::SetUp();
    taskbar_wanted_hidden().store(false);
    bars->guard = guard.hooks();
  }
  void TearDown() override {
    taskbar_wanted_hidden().store(false);
    TaskbarRestore::TearDown();
  }

  void hide() {
    apply_taskbar_hidden(*bars, true);
    control::settle();
  }
  static bool tray_visible() { return is_window_visible(control::explorer_tray()); }
  std::string restore_text() const { return test::read_host(restore_file()); }
  int logged(std::string_view line) const {
    const std::string log = test::read_host(machine.velmoth("velmoth.log"));
    int n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }

  FakeGuard guard;
  std::shared_ptr<Bars> bars = std::make_shared<Bars>();
};

TEST_F(TaskbarHiding, WithoutALivingGuardNothingIsHiddenAndNothingRecorded) {
  const std::function<void(Bars&)> no_guard[] = {
      [](Bars& b) { b.guard = {}; },  // no guard hooks at all
      [this](Bars&) { guard.recorded.store(false); },
      [this](Bars&) { guard.running.store(false); },  // recorded, but its process is gone
  };
  for (std::size_t i = 0; i < std::size(no_guard); ++i) {
    SCOPED_TRACE(i);
    bars->guard = guard.hooks();
    guard.recorded.store(true);
    guard.running.store(true);
    no_guard[i](*bars);
    hide();
    EXPECT_TRUE(taskbar_wanted_hidden().load()) << "the wish is kept";
    EXPECT_TRUE(tray_visible());
    EXPECT_EQ(state(), kABS_ALWAYSONTOP);
    EXPECT_FALSE(host_exists(restore_file()));
  }
}

TEST_F(TaskbarHiding, TheStateBeforeTheFirstHideIsRecordedOnceAndGivenBack) {
  hide();
  EXPECT_FALSE(tray_visible());
  EXPECT_EQ(state(), kABS_AUTOHIDE);
  EXPECT_EQ(restore_text(), "2");
  EXPECT_FALSE(taskbar_shown_since().has_value());

  // A later start (after a crash) finds the taskbar in auto-hide and keeps the first record.
  show_taskbar(true);
  hide();
  EXPECT_EQ(restore_text(), "2");

  apply_taskbar_hidden(*bars, false);
  control::settle();
  EXPECT_FALSE(taskbar_wanted_hidden().load());
  EXPECT_TRUE(tray_visible());
  EXPECT_EQ(state(), kABS_ALWAYSONTOP);
  EXPECT_FALSE(host_exists(restore_file()));

  // After a restore the next hide records the state then current.
  set_state(kABS_AUTOHIDE | kABS_ALWAYSONTOP);
  hide();
  EXPECT_EQ(restore_text(), "3");
}

TEST_F(TaskbarHiding, ARestoreFileThatCannotBeWrittenKeepsTheTaskbar) {
  const auto denied = standin::deny_access(taskbar_before_path());
  hide();
  standin::remove_file_fault(denied);
  EXPECT_TRUE(tray_visible());
  EXPECT_EQ(state(), kABS_ALWAYSONTOP);
  EXPECT_EQ(logged("taskbar: the restore file could not be written; Windows' taskbar stays"), 1);
}

TEST_F(TaskbarHiding, OurOwnTrayWindowIsNeitherHiddenNorWatched) {
  WindowSpec own;
  own.class_name = "Shell_TrayWnd";
  own.style = kWS_POPUP | kWS_VISIBLE;
  own.ex_style = kWS_EX_TOPMOST;
  const Hwnd ours = create_window(own);
  ASSERT_NE(ours, 0);
  taskbar_wanted_hidden().store(true);
  hide();
  check_guard_rehide(*bars);
  control::settle();
  EXPECT_FALSE(tray_visible());
  EXPECT_TRUE(is_window_visible(ours));

  // Without Explorer nothing is recorded and our window is still left alone.
  control::stop_explorer();
  std::filesystem::remove(restore_file());
  hide();
  check_guard_rehide(*bars);
  control::settle();
  EXPECT_TRUE(is_window_visible(ours));
  EXPECT_FALSE(host_exists(restore_file()));
  destroy_window(ours);
}

TEST_F(TaskbarHiding, AutoHideKeptOffByWindowsIsLoggedOncePerChange) {
  const std::string line = "taskbar: auto-hide was asked and Windows kept it off: its strip stays reserved";
  control::explorer_refuse_autohide(true);
  hide();
  hide();
  EXPECT_FALSE(tray_visible()) << "hidden all the same";
  EXPECT_TRUE(bars->autohide_refused.load());
  EXPECT_EQ(logged(line), 1);

  control::explorer_refuse_autohide(false);
  hide();
  EXPECT_FALSE(bars->autohide_refused.load());
  control::explorer_refuse_autohide(true);
  hide();
  EXPECT_EQ(logged(line), 2);
}

TEST_F(TaskbarHiding, TheWatchHidesTheTaskbarAgainWhenExplorerShowsIt) {
  hide();
  control::explorer_reshow();
  control::settle();
  ASSERT_TRUE(tray_visible());

  // Not while standing down, nor while the hang watchdog shows it.
  bars->stand_down.store(true);
  check_guard_rehide(*bars);
  control::settle();
  EXPECT_TRUE(tray_visible());
  bars->stand_down.store(false);
  bars->hang_shows_taskbar.store(true);
  check_guard_rehide(*bars);
  control::settle();
  EXPECT_TRUE(tray_visible());
  bars->hang_shows_taskbar.store(false);

  check_guard_rehide(*bars);
  control::settle();
  EXPECT_FALSE(tray_visible());
}

TEST_F(TaskbarHiding, WhileStandingDownTheSwitchOnlyRecordsTheWish) {
  bars->stand_down.store(true);
  hide();
  EXPECT_TRUE(taskbar_wanted_hidden().load());
  EXPECT_TRUE(tray_visible());
  EXPECT_FALSE(host_exists(restore_file()));
}

TEST_F(TaskbarHiding, AGuardThatDiesGivesTheTaskbarBackAndIsRestartedOnce) {
  const std::string back = "guard: ended mid-session; Windows' taskbar is back";
  hide();
  ASSERT_FALSE(tray_visible());

  guard.running.store(false);
  check_guard_rehide(*bars);
  control::settle();
  EXPECT_TRUE(tray_visible());
  EXPECT_EQ(state(), kABS_ALWAYSONTOP) << "the recorded state is given back";
  EXPECT_FALSE(host_exists(restore_file()));
  EXPECT_TRUE(taskbar_wanted_hidden().load());
  EXPECT_EQ(logged(back + ", one restart tried"), 1);
  EXPECT_EQ(guard.starts.load(), 1);
  EXPECT_TRUE(bars->guard_restart_tried.load());

  // The new guard runs: the next watch hides the taskbar again.
  check_guard_rehide(*bars);
  control::settle();
  EXPECT_FALSE(tray_visible());
  EXPECT_EQ(restore_text(), "2");

  // A second death: back for good.
  guard.running.store(false);
  check_guard_rehide(*bars);
  check_guard_rehide(*bars);
  control::settle();
  EXPECT_TRUE(tray_visible());
  EXPECT_FALSE(guard.recorded.load()) << "the record is cleared";
  EXPECT_EQ(logged(back + " and stays"), 1);
  EXPECT_EQ(logged(back), 2);
  EXPECT_EQ(guard.starts.load(), 1);
}

TEST_F(TaskbarHiding, APeekWhileTheTaskbarIsNotWantedHiddenDoesNothing) {
  // Hidden by an earlier run, but not wanted hidden now: the peek leaves it as it is.
  hide();
  taskbar_wanted_hidden().store(false);
  EXPECT_FALSE(peek_taskbar(*bars, 0).has_value());
  control::settle();
  EXPECT_FALSE(tray_visible());
  EXPECT_FALSE(taskbar_wanted_hidden().load());
}

TEST_F(TaskbarHiding, APeekShowsTheTaskbarUntilItsThreadHidesItAgain) {
  hide();
  ASSERT_TRUE(taskbar_wanted_hidden().load());
  guard.hold_shut();  // the peek thread waits at its watch until the taskbar has been seen

  auto thread = peek_taskbar(*bars, 0);
  ASSERT_TRUE(thread.has_value());
  control::settle();
  EXPECT_TRUE(tray_visible());
  EXPECT_EQ(state(), kABS_AUTOHIDE) << "the auto-hide state is left as it is";
  EXPECT_EQ(restore_text(), "2");

  guard.open.set_value();
  thread->join();
  control::settle();
  EXPECT_TRUE(taskbar_wanted_hidden().load());
  EXPECT_FALSE(tray_visible());
}

TEST_F(TaskbarHiding, TheTrayHostIsAskedForItsFastTimerWhenThereIsOne) {
  const std::uint32_t fast = register_window_message("VelMothTrayFast");
  WindowSpec spec;
  spec.class_name = "TrayHostStandIn";
  spec.style = kWS_POPUP;
  const Hwnd host = create_window(spec);
  ASSERT_NE(host, 0);
  const auto posted = [&] {
    int n = 0;
    Msg m;
    while (peek_message(m, host, fast, fast)) ++n;
    return n;
  };

  post_tray_fast(*bars);  // no tray host hook
  bars->neighbours.tray_host_window = [] { return Hwnd{0}; };
  post_tray_fast(*bars);  // no tray host window
  EXPECT_EQ(posted(), 0);
  bars->neighbours.tray_host_window = [host] { return host; };
  post_tray_fast(*bars);
  EXPECT_EQ(posted(), 1) << "the interval is not known";
  // The host's interval: a timer at 2 s already is left alone, a slow one is asked to speed up.
  for (const auto& [interval, posts] : {std::pair{2'000u, 0}, std::pair{15'000u, 1}}) {
    bars->neighbours.tray_interval_ms = [interval] { return interval; };
    post_tray_fast(*bars);
    EXPECT_EQ(posted(), posts) << interval;
  }
  destroy_window(host);
}

// The two commands as the pages call them.
class TaskbarCommands : public test::CommandTest {
 protected:
  void SetUp() override {
    control::set_machine_dir(machine.host("machine"));
    control::reset(desk::empty_scenario());
    control::set_auto_pump(false);
    taskbar_wanted_hidden().store(false);
    bars->guard = guard.hooks();
    change_handlers([this](CommandHandlers& h) { install_taskbar_commands(h, bars); });
  }
  void TearDown() override {
    taskbar_wanted_hidden().store(false);
    control::set_auto_pump(true);
  }

  FakeGuard guard;
  std::shared_ptr<Bars> bars = std::make_shared<Bars>();
};

TEST_F(TaskbarCommands, SetTaskbarHiddenSwitchesAndPeekNeedsAHiddenTaskbar) {
  const Hwnd tray = control::explorer_tray();
  EXPECT_EQ(test::json_of(call("peek_taskbar", {{"secs", 5}})), Json(nullptr));
  EXPECT_FALSE(taskbar_wanted_hidden().load()) << "nothing to peek at";

  EXPECT_EQ(test::json_of(call("set_taskbar_hidden", {{"hide", true}})), Json(nullptr));
  control::settle();
  EXPECT_FALSE(is_window_visible(tray));
  EXPECT_TRUE(test::host_exists(data("taskbar-before.txt")));

  EXPECT_EQ(test::json_of(call("set_taskbar_hidden", {{"hide", false}})), Json(nullptr));
  control::settle();
  EXPECT_TRUE(is_window_visible(tray));
  EXPECT_FALSE(test::host_exists(data("taskbar-before.txt")));
  EXPECT_NE(test::error_of(call("set_taskbar_hidden", {{"hide", "yes"}})), "<not an error>");
}

}  // namespace
}  // namespace velmoth
