// Windows' flyout hidden and given back: when the program hides it, what osd-before.txt keeps,
// what a later run or the guard restores from that file, and the brightness watch that decides
// whether there is brightness to show.
#include "media/volume_osd.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "media/brightness_watch.hpp"
#include "media_fixture.hpp"
#include "platform/display.hpp"
#include "platform/files.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/files_control.hpp"
#include "platform/window.hpp"

namespace velmoth::test {
namespace {

namespace control = platform::desk::control;
namespace flyout = platform::desk::flyout;
namespace brightness = platform::desk::brightness;

// Tests mask a window's style with both bits and compare the result with this whole value, so a
// window carrying only one of them does not count as hidden.
constexpr std::int64_t kHiddenBits = platform::kWS_EX_LAYERED | platform::kWS_EX_TRANSPARENT;

class VolumeOsdTest : public MediaTest {
 protected:
  // The folder is created first because the record of the hidden flyout is written into it.
  // Brightness starts as kBrightNone, one of the two states in which the default switches let the
  // flyout be hidden.
  VolumeOsdTest() {
    control::reset();
    control::set_auto_pump(false);
    std::filesystem::create_directories(machine.velmoth());
    restore_volume_flyout();  // nothing saved from an earlier test
    brightness_state().store(kBrightNone);
  }
  ~VolumeOsdTest() override {
    restore_volume_flyout();
    control::set_auto_pump(true);
    brightness_state().store(kBrightUndecided);
    brightness::reset_brightness();
  }
  // The defaults meet every condition for hiding, and a test turns only the one it is about. The
  // lambdas capture by value, so the returned switches stay usable after this call ends.
  OsdSwitches switches(bool volume_osd = true, bool bright_osd = true, bool full_screen = false,
                       bool vask_on = true) {
    return {[=] { return volume_osd; }, [=] { return bright_osd; }, [=] { return full_screen; },
            [=] { return vask_on; }};
  }
  // Without WS_EX_TOPMOST, which answers the window's band.
  static std::int64_t ex_style(platform::Hwnd h) {
    // The bit is widened to 64 bits before the complement, so the mask keeps the upper half of the
    // style.
    return platform::get_window_long(h, platform::kGWL_EXSTYLE) & ~std::int64_t{platform::kWS_EX_TOPMOST};
  }
  std::string before_file() const { return machine.velmoth(std::string(kOsdBeforeName)); }
};

TEST_F(VolumeOsdTest, HidingRecordsTheStyleAndRestoringGivesItBack) {
  const auto h = flyout::open_volume_flyout();
  const auto style = ex_style(h);
  // Taken before hiding and without the mask: the record holds the window's full style as it was,
  // topmost bit included, written after the handle as two decimal numbers with one space between
  // them.
  const auto raw = platform::get_window_long(h, platform::kGWL_EXSTYLE);
  EXPECT_EQ(apply_volume_flyout(switches()), 0);
  control::settle();
  EXPECT_EQ(ex_style(h), style | kHiddenBits);
  EXPECT_TRUE(platform::is_iconic(h));
  EXPECT_EQ(read_host(before_file()), std::to_string(h) + " " + std::to_string(raw));

  // The same call works both ways: with a condition no longer met it gives the flyout back and
  // deletes the record, and it returns 0 as it did for hiding.
  EXPECT_EQ(apply_volume_flyout(switches(/*volume_osd=*/false)), 0);
  control::settle();
  EXPECT_EQ(ex_style(h), style);
  EXPECT_FALSE(platform::is_iconic(h));
  EXPECT_EQ(platform::get_window_rect(h)->left, 0);
  EXPECT_FALSE(host_exists(before_file()));
}

TEST_F(VolumeOsdTest, TheFlyoutIsHiddenOnlyWhenEveryConditionHolds) {
  struct Case {
    const char* what;
    OsdSwitches s;
    std::uint8_t bright;
    bool hidden;
  };
  // The brightness column decides together with the second switch: kBrightRunning allows hiding
  // only while the brightness pop-up is on, whereas kBrightStopped and kBrightUndecided keep
  // Windows' flyout even with all switches in favour. Each later row breaks a single condition.
  const Case cases[] = {
      {"no brightness on this machine", switches(), kBrightNone, true},
      {"the brightness pop-up runs", switches(), kBrightRunning, true},
      {"the brightness pop-up is off", switches(true, false), kBrightRunning, false},
      {"the brightness watch stopped", switches(), kBrightStopped, false},
      {"not decided yet", switches(), kBrightUndecided, false},
      {"volume pop-up off", switches(false), kBrightNone, false},
      {"full screen", switches(true, true, true), kBrightNone, false},
      {"vask off", switches(true, true, false, false), kBrightNone, false},
  };
  const auto h = flyout::open_volume_flyout();
  const auto where = *platform::get_window_rect(h);
  for (const auto& c : cases) {
    control::move_window(h, where);  // where Windows shows it again
    brightness_state().store(c.bright);
    apply_volume_flyout(c.s);
    control::settle();
    // Style and record must agree: a hidden flyout has its file, and a flyout left alone has none.
    EXPECT_EQ((ex_style(h) & kHiddenBits) == kHiddenBits, c.hidden) << c.what;
    EXPECT_EQ(host_exists(before_file()), c.hidden) << c.what;
    // Each row has to start from a visible flyout without a record. Otherwise a row that expects
    // hiding would pass on what the row before it left behind.
    restore_volume_flyout();
    control::settle();
  }
}

TEST_F(VolumeOsdTest, WithoutAFlyoutOrWithoutItsRecordNothingIsHidden) {
  EXPECT_EQ(apply_volume_flyout(switches()), 12);  // Windows has not made it yet: try again
  const auto h = flyout::open_volume_flyout();
  const auto style = ex_style(h);
  // The flyout exists now, so only the record can fail. Without it a later run could not give the
  // style back, so the style must stay untouched and the result is again 12, not 0.
  platform::standin::deny_access(platform::to_windows_path(before_file()));
  EXPECT_EQ(apply_volume_flyout(switches()), 12);
  control::settle();
  EXPECT_EQ(ex_style(h), style);
  EXPECT_FALSE(platform::is_iconic(h));
}

TEST_F(VolumeOsdTest, ALaterRunRestoresOnlyExplorersFlyoutAndAlwaysDeletesTheFile) {
  const auto h = flyout::open_volume_flyout();
  const auto other = control::open_window({});
  struct Case {
    const char* what;
    std::string text;
    platform::Hwnd window;
    bool restored;
  };
  // The last row is the only one restored: a handle and a style are read and the tail after them
  // is ignored. The padded row holds the same valid pair, but its 300 spaces make the file too
  // long. The other window would end with style 5 if its handle were accepted.
  const Case cases[] = {
      {"one number", std::to_string(h), h, false},
      {"another window", std::to_string(other) + " 5", other, false},
      {"not numbers", "a b", h, false},
      {"far too long", std::to_string(h) + " 128" + std::string(300, ' '), h, false},
      {"the flyout, with more after", std::to_string(h) + " 128 tail", h, true},
  };
  for (const auto& c : cases) {
    // 0x80 is the 128 written in the records, so a restored window differs from this start value
    // only by losing the hidden bits. It is set anew for each row.
    platform::set_window_long(c.window, platform::kGWL_EXSTYLE, kHiddenBits | 0x80);
    write_host(before_file(), c.text);
    restore_flyout_from_file();
    control::settle();
    EXPECT_FALSE(host_exists(before_file())) << c.what;
    EXPECT_EQ(ex_style(c.window), c.restored ? 128 : kHiddenBits | 0x80) << c.what;
  }
}

TEST(BrightnessWorthShowing, BigStepsOrKeptPressing) {
  using namespace std::chrono_literals;
  struct Case {
    int level, last;
    std::optional<std::chrono::steady_clock::duration> since;
    bool shown;
  };
  // No time means there was no earlier event, and then only the size of the step counts: 10 is
  // enough, 2 is not. A small step passes when it follows soon, as 2 after 500 ms does, while 1
  // after 2 s is dropped. Direction does not matter: 40 to 30 is shown as well.
  const Case cases[] = {
      {50, 40, std::nullopt, true},  // a first event of 50 after 40
      {42, 40, std::nullopt, false},
      {41, 40, 2s, false},    // adaptive brightness after a quiet second
      {42, 40, 500ms, true},  // the key held
      {30, 40, 5s, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(brightness_worth_showing(c.level, c.last, c.since), c.shown) << c.level;
}

class BrightnessWatchTest : public VolumeOsdTest {
 protected:
  // Runs the watch to its end and returns the levels it emitted. It comes back only when
  // brightness_watch_main returns, so a test must first set up something that ends the watch: no
  // screen, an end of events or a query that hangs.
  std::vector<int> run(bool bright_osd = true) {
    std::vector<int> sent;
    BrightnessHooks hooks;
    hooks.emit = [&](int level) { sent.push_back(level); };
    hooks.bright_osd = [=] { return bright_osd; };
    // Every event at one instant: the queued events count as a held key however slowly the
    // thread takes them.
    hooks.now = [] { return std::chrono::steady_clock::time_point{}; };
    // The watch thread fills the vector through the reference in the emit hook. It is read only
    // after the join, so it needs no lock.
    std::thread watch([&] { brightness_watch_main(hooks); });
    watch.join();
    return sent;
  }
};

// A machine without a built-in screen ends as kBrightNone, not kBrightStopped. The difference
// matters because kBrightNone still lets the flyout be hidden.
TEST_F(BrightnessWatchTest, NoBuiltInScreenMeansNoneAndNothingLogged) {
  EXPECT_EQ(run(), std::vector<int>{});
  EXPECT_EQ(brightness_state().load(), kBrightNone);
  EXPECT_EQ(read_host(machine.velmoth("velmoth.log")).find("brightness:"), std::string::npos);
}

TEST_F(BrightnessWatchTest, KeyStepsAreSentCappedAndTheEndGivesTheFlyoutBack) {
  brightness::set_builtin_screen(40);
  // From the starting level 40, the events 50 and 60 are steps of 10. 130 and 131 both go out as
  // 100, so reaching the cap does not silence the events after it.
  for (int level : {50, 60, 130, 131}) brightness::brightness_event(level);
  brightness::end_brightness_events();
  const auto h = flyout::open_volume_flyout();
  // Hidden before the watch runs, so that there is a record and a changed style for the end of the
  // watch to undo.
  ASSERT_TRUE(hide_volume_flyout());
  EXPECT_EQ(run(), (std::vector<int>{50, 60, 100, 100}));
  EXPECT_EQ(brightness_state().load(), kBrightStopped);
  EXPECT_NE(read_host(machine.velmoth("velmoth.log"))
                .find("brightness: the WMI watch stopped, Windows' flyout stays"),
            std::string::npos);
  EXPECT_FALSE(host_exists(before_file()));
  control::settle();
  EXPECT_EQ(ex_style(h) & kHiddenBits, 0);
}

TEST_F(BrightnessWatchTest, WithTheSwitchOffNothingIsSent) {
  brightness::set_builtin_screen(40);
  // From 40 to 90 is a step large enough to be shown by itself, so the empty result comes from the
  // switch.
  brightness::brightness_event(90);
  brightness::end_brightness_events();
  EXPECT_EQ(run(false), std::vector<int>{});
}

// The screen exists but its query hangs. The watch must still return, or the join in run() would
// wait forever, and it ends as kBrightStopped, which keeps Windows' flyout.
TEST_F(BrightnessWatchTest, AQueryThatDoesNotAnswerStopsTheWatch) {
  brightness::set_builtin_screen(40);
  brightness::hang_brightness_query(true);
  EXPECT_EQ(run(), std::vector<int>{});
  EXPECT_EQ(brightness_state().load(), kBrightStopped);
}

}  // namespace
}  // namespace velmoth::test
