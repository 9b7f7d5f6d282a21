// App-bar strips: where the desktop grants a bar its strip (beside other programs' bars, when it
// answers with the bar's own inner edge, not at all while standing down), where the bars then
// stand, the final move, the work-area reading, the tray host's stop, and the recovery and
// safety net that put lost strips back.
#include "bar/strips.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "bars_fixture.hpp"
#include "platform/message.hpp"

namespace velmoth {
namespace {

using namespace platform;
namespace control = platform::desk::control;
using std::chrono::milliseconds;
using testing::ElementsAre;
using testing::IsEmpty;

class StripsTest : public test::BarsTest {
 protected:
  // The main dock (600 x 80 on a 60 px bottom strip) and vask (800 x 44 on a 44 px top strip),
  // registered and placed as the first placements leave them.
  void place_main_bars() {
    // The order matters: a bar is registered before its strip is reserved, and placed after it
    // because its position comes from the granted edge. The dock is 80 px high on a 60 px strip,
    // so it stands at y 1000 and reaches 20 px above the strip's inner edge at 1020.
    dock = bar_window("bar");
    vask = bar_window("top");
    bars->dock.window = dock;
    bars->dock.reserve = 60;
    bars->dock.size = pack_size(600, 80);
    appbar_register(*bars, dock);
    reserve_strip(*bars, dock, 60, false);
    place_dock(*bars, dock, 600, 80, true);
    bars->vask.window = vask;
    bars->vask.reserve = 44;
    bars->vask.size = pack_size(800, 44);
    appbar_register(*bars, vask);
    place_top_strip(*bars);
    // A failed ASSERT in a helper only returns from the helper; the calling test goes on.
    ASSERT_EQ(get_work_area(), (Rect{0, 44, 1920, 1020}));
  }
  // The desktop keeps the bars registered but forgets where their strips were.
  static void forget_positions(std::initializer_list<Hwnd> windows) {
    // Removing and adding a bar again leaves it registered without a rectangle, so it holds no
    // space in the work area until its strip is reserved anew.
    for (const Hwnd w : windows) {
      AppBarData d;
      d.hwnd = w;
      sh_app_bar_message(kABM_REMOVE, d);
      sh_app_bar_message(kABM_NEW, d);
    }
  }

  Hwnd dock = 0;
  Hwnd vask = 0;
};

TEST_F(StripsTest, AStripIsGrantedAtItsEdgeOrBesideAnotherProgramsBarAndTheDockStandsOnIt) {
  struct Case {
    const char* name;
    std::uint8_t dock_edge;
    bool top;
    std::uint32_t foreign_edge;
    std::int32_t foreign_px;  // 0: no other bar
    StripCoords strip;
    Rect granted;
    Point dock_at;  // a 600 x 80 dock; not placed for the top strip
    const char* line;
  };
  // The strip is written as outer then inner edge. Beside a 40 px bar at the bottom the outer edge
  // is 1080 - 40 = 1040 and the inner 1040 - 60 = 980; the 600 x 80 dock is then centred at x
  // (1920 - 600) / 2 = 660 and stands at y 1040 - 80 = 960.
  const Case cases[] = {
      {"bottom, free", 0, false, kABE_BOTTOM, 0, {1080, 1020}, {0, 1020, 1920, 1080}, {660, 1000}, nullptr},
      {"bottom beside a 40 px bar",
       0,
       false,
       kABE_BOTTOM,
       40,
       {1040, 980},
       {0, 980, 1920, 1040},
       {660, 960},
       "strip: Bottom strip starts at 1040, not the screen edge 1080 (another bar holds 40 px there)"},
      {"bottom with a bar on the top edge",
       0,
       false,
       kABE_TOP,
       40,
       {1080, 1020},
       {0, 1020, 1920, 1080},
       {660, 1000},
       nullptr},
      {"left, free", 1, false, kABE_LEFT, 0, {0, 60}, {0, 0, 60, 1080}, {0, 500}, nullptr},
      {"left beside a 30 px bar",
       1,
       false,
       kABE_LEFT,
       30,
       {30, 90},
       {30, 0, 90, 1080},
       {30, 500},
       "strip: Left strip starts at 30, not the screen edge 0 (another bar holds 30 px there)"},
      {"right, free", 2, false, kABE_RIGHT, 0, {1920, 1860}, {1860, 0, 1920, 1080}, {1320, 500}, nullptr},
      {"right beside a 25 px bar",
       2,
       false,
       kABE_RIGHT,
       25,
       {1895, 1835},
       {1835, 0, 1895, 1080},
       {1295, 500},
       "strip: Right strip starts at 1895, not the screen edge 1920 (another bar holds 25 px there)"},
      {"an unknown dock edge is the bottom",
       7,
       false,
       kABE_BOTTOM,
       0,
       {1080, 1020},
       {0, 1020, 1920, 1080},
       {660, 1000},
       nullptr},
      {"top beside a 20 px bar",
       0,
       true,
       kABE_TOP,
       20,
       {20, 80},
       {0, 20, 1920, 80},
       {},
       "strip: Top strip starts at 20, not the screen edge 0 (another bar holds 20 px there)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_over(scenario());
    if (c.foreign_px > 0) control::add_foreign_app_bar(c.foreign_edge, c.foreign_px);
    const Hwnd w = bar_window(c.top ? "top" : "bar");
    // The edge is set before the strip is reserved, since it decides which side the strip is asked
    // for.
    bars->dock.edge = c.dock_edge;
    appbar_register(*bars, w);
    reserve_strip(*bars, w, 60, c.top);
    const StripMemory& memory = c.top ? bars->vask.strip : bars->dock.strip;
    // The remembered coordinates and the rectangle the desktop holds are checked separately: bars
    // are positioned from the memory, so the two must agree.
    EXPECT_EQ((StripCoords{memory.outer.load(), memory.inner.load()}), c.strip);
    EXPECT_EQ(control::app_bar_rect(w), c.granted);
    // The same strip again is the same coordinate: the line is not repeated.
    reserve_strip(*bars, w, 60, c.top);
    EXPECT_EQ(memory.outer.load(), c.strip.outer);
    if (c.line != nullptr)
      EXPECT_THAT(logged("strip:"), ElementsAre(c.line));
    else
      EXPECT_THAT(logged("strip:"), IsEmpty());
    if (c.top) continue;
    place_dock(*bars, w, 600, 80, true);
    EXPECT_EQ(rect_of(w), (Rect{c.dock_at.x, c.dock_at.y, c.dock_at.x + 600, c.dock_at.y + 80}));
    EXPECT_TRUE(is_window_visible(w));
    EXPECT_TRUE(topmost(w));
  }
}

TEST_F(StripsTest, AQueryAnsweredWithTheBarsOwnInnerEdgeKeepsTheStripInPlace) {
  const Hwnd w = bar_window("bar");
  appbar_register(*bars, w);
  reserve_strip(*bars, w, 60, false);
  // From here a position query is answered with 1020, the bar's own inner edge. Taking that as the
  // new outer edge would put the inner one at 960, and each repeat would push the strip 60 px
  // further up the screen; three repeats make such a creep visible.
  control::fault_querypos_own_inner(true);
  for (int i = 0; i < 3; ++i) reserve_strip(*bars, w, 60, false);
  EXPECT_EQ(bars->dock.strip.outer.load(), 1080);
  EXPECT_EQ(bars->dock.strip.inner.load(), 1020);
  EXPECT_EQ(control::app_bar_rect(w), (Rect{0, 1020, 1920, 1080}));
  EXPECT_THAT(logged("strip:"), IsEmpty());

  // A new reserve is still granted from the screen edge.
  reserve_strip(*bars, w, 50, false);
  // The changed thickness is measured from 1080 again, giving an inner edge of 1080 - 50 = 1030.
  EXPECT_EQ(control::app_bar_rect(w), (Rect{0, 1030, 1920, 1080}));
}

TEST_F(StripsTest, StandingDownSendsNoStripMessageKeepsTheMemoryAndLogsNothingButStillRemoves) {
  const Hwnd w = bar_window("bar");
  bars->stand_down = true;
  appbar_register(*bars, w);
  reserve_strip(*bars, w, 60, false);  // would log "starts at 0" if it were counted
  // An outer edge of 0 with kNoStrip as the inner one is the dock's memory before any strip was
  // granted.
  EXPECT_EQ(bars->dock.strip.outer.load(), 0);
  EXPECT_EQ(bars->dock.strip.inner.load(), kNoStrip);
  EXPECT_EQ(control::app_bar_rect(w), std::nullopt);
  EXPECT_EQ(get_work_area(), (Rect{0, 0, 1920, 1080}));

  bars->stand_down = false;
  appbar_register(*bars, w);
  reserve_strip(*bars, w, 60, false);
  ASSERT_EQ(control::app_bar_rect(w), (Rect{0, 1020, 1920, 1080}));
  bars->stand_down = true;
  // A different thickness is used so that a reservation that got through would show: the inner
  // edge would move from 1020 to 1050.
  reserve_strip(*bars, w, 30, false);
  EXPECT_EQ(bars->dock.strip.outer.load(), 1080);
  EXPECT_EQ(bars->dock.strip.inner.load(), 1020);
  EXPECT_EQ(control::app_bar_rect(w), (Rect{0, 1020, 1920, 1080}));
  // The removal takes no Bars, so the stand-down flag cannot hold it back; a bar can give up its
  // strip at any time.
  appbar_remove(w);
  EXPECT_EQ(control::app_bar_rect(w), std::nullopt);
  EXPECT_EQ(get_work_area(), (Rect{0, 0, 1920, 1080}));
  EXPECT_THAT(logged("strip:"), IsEmpty());
}

// bar_position is checked on plain numbers, with no window involved. Along its edge a bar is
// centred; across it, it stands on the strip's outer edge, or on the monitor's edge when has_strip
// is false, in which case the outer value is ignored.
TEST_F(StripsTest, BarPositionsOnTheirEdgesTruncatingTowardZero) {
  struct Case {
    const char* name;
    Edge edge;
    bool align_left;
    Rect rect;
    bool has_strip;
    std::int32_t outer;
    std::int32_t w, h;
    Point at;
  };
  const Rect screen{0, 0, 1920, 1080};
  const Rect second{1920, 0, 3840, 1080};
  const Rect left_of_primary{-1920, -200, 0, 880};
  // Two rows pin the rounding. A 601 px bar on a 1920 px monitor leaves 1319, half of which is
  // 659, so x is -1920 + 659 = -1261. A 1083 px bar on a 1080 px height leaves -3, which gives -1
  // and not the -2 of rounding down.
  const Case cases[] = {
      {"bottom before any strip", Edge::bottom, false, screen, false, 0, 600, 80, {660, 1000}},
      {"bottom on its strip", Edge::bottom, false, screen, true, 1040, 600, 80, {660, 960}},
      {"bottom aligned left", Edge::bottom, true, second, true, 1080, 600, 80, {1920, 1000}},
      {"left is centred vertically even when aligned left",
       Edge::left,
       true,
       screen,
       true,
       30,
       80,
       600,
       {30, 240}},
      {"right before any strip", Edge::right, false, screen, false, 0, 80, 600, {1840, 240}},
      {"right on its strip", Edge::right, false, screen, true, 1860, 80, 600, {1780, 240}},
      {"top on another monitor", Edge::top, false, second, false, -1, 800, 44, {2480, 0}},
      {"top on its strip", Edge::top, false, second, true, 20, 800, 44, {2480, 20}},
      {"an odd gap truncates", Edge::bottom, false, left_of_primary, true, 880, 601, 81, {-1261, 799}},
      {"wider than the screen truncates toward zero",
       Edge::right,
       false,
       screen,
       true,
       1920,
       10,
       1083,
       {1910, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bar_position(c.edge, c.align_left, c.rect, c.has_strip, c.outer, c.w, c.h), c.at);
  }
}

TEST_F(StripsTest, TheFinalMoveDoesNothingWhenAllMatchesAndNeverActivatesOrShowsWhenNotAsked) {
  const Hwnd w = bar_window("bar-2");
  // The window starts below the topmost ones on purpose: a move by place_dock_island makes it
  // topmost, so that state tells below whether a call touched the window at all.
  set_window_pos(w, kHWND_TOP, 660, 1000, 600, 80, kSWP_SHOWWINDOW | kSWP_NOACTIVATE);
  ASSERT_FALSE(topmost(w));

  // Same place, size and visibility: not even the z-order is touched.
  place_dock_island(*bars, w, 660, 1000, 600, 80, true);
  EXPECT_FALSE(topmost(w));
  EXPECT_THAT(logged("place:"), IsEmpty());

  // A size change alone moves nothing worth a line.
  place_dock_island(*bars, w, 660, 1000, 640, 80, true);
  EXPECT_EQ(rect_of(w), (Rect{660, 1000, 1300, 1080}));
  EXPECT_TRUE(topmost(w));
  EXPECT_THAT(logged("place:"), IsEmpty());

  place_dock_island(*bars, w, 660, 960, 640, 80, true);
  EXPECT_THAT(logged("place:"),
              ElementsAre(fmt::format("place: window {} from 660,1000 to 660,960 (640x80)", w)));

  // Not shown: moved, its visibility left as it is.
  show_window(w, kSW_HIDE);
  place_dock_island(*bars, w, 0, 0, 640, 80, false);
  EXPECT_EQ(rect_of(w), (Rect{0, 0, 640, 80}));
  EXPECT_FALSE(is_window_visible(w));
  place_dock_island(*bars, w, 0, 0, 640, 80, false);
  // The move to 0,0 added the second line; repeating it with the same place and size added none.
  EXPECT_EQ(logged("place:").size(), 2u);
  show_window(w, kSW_SHOWNA);
  // Passing false for the last argument means "do not show", not "hide": a window that is already
  // visible stays so.
  place_dock_island(*bars, w, 5, 5, 640, 80, false);
  EXPECT_TRUE(is_window_visible(w));
}

TEST_F(StripsTest, TheVaskStandsCentredOnTheTopStripOrAtTheTopAndGoesWhenSwitchedOff) {
  const Hwnd w = bar_window("top");
  bars->vask.reserve = 100;
  // The reserve alone is not enough, and neither is the window without a size: the packed size is
  // what the centring and the strip's thickness are worked out from.
  place_top_strip(*bars);  // nothing before the window and its size are known
  EXPECT_FALSE(is_window_visible(w));
  bars->vask.window = w;
  place_top_strip(*bars);
  EXPECT_FALSE(is_window_visible(w));
  bars->vask.size = pack_size(800, 40);

  // Standing down: the strip is still the one never set (outer -1), and the vask stands at 0.
  bars->stand_down = true;
  // The 800 px vask is centred at (1920 - 800) / 2 = 560. An outer edge of -1 stands for "no strip
  // yet" here, so it must not be used as a y coordinate.
  place_top_strip(*bars);
  EXPECT_EQ(bars->vask.strip.outer.load(), -1);
  EXPECT_EQ(rect_of(w), (Rect{560, 0, 1360, 40}));
  EXPECT_TRUE(is_window_visible(w));

  // The strip is as thick as the window when the reserve is larger, and starts below another bar.
  bars->stand_down = false;
  control::add_foreign_app_bar(kABE_TOP, 20);
  appbar_register(*bars, w);
  // The strip takes the smaller of the reserve, 100, and the window height, 40: below the other
  // bar's 20 px it runs from 20 to 60, and the vask fills it exactly.
  place_top_strip(*bars);
  EXPECT_EQ(control::app_bar_rect(w), (Rect{0, 20, 1920, 60}));
  EXPECT_EQ(rect_of(w), (Rect{560, 20, 1360, 60}));

  // Full screen: placed, but not shown.
  show_window(w, kSW_HIDE);
  bars->full_screen = true;
  bars->vask.size = pack_size(700, 40);
  place_top_strip(*bars);
  // The new width moves the vask to x (1920 - 700) / 2 = 610 while it keeps its strip at y 20.
  EXPECT_EQ(rect_of(w), (Rect{610, 20, 1310, 60}));
  EXPECT_FALSE(is_window_visible(w));

  bars->full_screen = false;
  place_top_strip(*bars);
  EXPECT_TRUE(is_window_visible(w));
  // Switching the vask off gives its strip back as well as hiding it. The work area then starts at
  // 20, because the other program's bar still holds its own space.
  bars->vask.on = false;
  place_top_strip(*bars);
  EXPECT_EQ(control::app_bar_rect(w), std::nullopt);
  EXPECT_FALSE(is_window_visible(w));
  EXPECT_EQ(get_work_area(), (Rect{0, 20, 1920, 1080}));
}

TEST_F(StripsTest, TheWorkAreaReadingNeedsBothStripsAndTellsWhichAreMissing) {
  // There is no reading until both bars remember a strip, so a caller cannot mistake a start-up
  // state for lost strips.
  EXPECT_EQ(read_work_area(*bars), std::nullopt);
  place_main_bars();
  const auto reading = read_work_area(*bars);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->area, (Rect{0, 44, 1920, 1020}));
  EXPECT_EQ(reading->top_inner, 44);
  EXPECT_EQ(reading->dock_inner, 1020);
  EXPECT_FALSE(strips_missing(*bars, *reading).any());

  struct Case {
    const char* name;
    std::uint8_t dock_edge;
    bool vask_on;
    Rect area;
    std::int32_t dock_inner;
    bool top_missing, dock_missing;
  };
  // A strip counts as missing when the work area reaches past its inner edge: a bottom dock at
  // 1020 is lost if the area ends at 1080, but held if it ends at 980, since another bar may take
  // more. For a left dock the area's left side is compared, for a right dock its right side.
  const Case cases[] = {
      {"both held", 0, true, {0, 44, 1920, 1020}, 1020, false, false},
      {"both lost", 0, true, {0, 0, 1920, 1080}, 1020, true, true},
      {"a switched-off vask misses nothing", 0, false, {0, 0, 1920, 1020}, 1020, false, false},
      {"more than the strip is held", 0, true, {0, 60, 1920, 980}, 1020, false, false},
      {"left held", 1, true, {60, 44, 1920, 1080}, 60, false, false},
      {"left lost", 1, true, {0, 44, 1920, 1080}, 60, false, true},
      {"right held", 2, true, {0, 44, 1860, 1080}, 1860, false, false},
      {"right lost", 2, true, {0, 44, 1920, 1080}, 1860, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bars->dock.edge = c.dock_edge;
    bars->vask.on = c.vask_on;
    // The reading is made by hand, so the desktop's real state plays no part; only the dock's edge
    // and the vask's switch are taken from the bars.
    const MissingStrips m = strips_missing(*bars, WorkAreaReading{c.area, 44, c.dock_inner});
    EXPECT_EQ(m.top, c.top_missing);
    EXPECT_EQ(m.dock, c.dock_missing);
  }

  // Forgetting one strip is enough to make the whole reading unavailable again, though the vask's
  // is still known.
  bars->dock.strip.forget();
  EXPECT_EQ(read_work_area(*bars), std::nullopt);
}

// A tray host window on a thread of its own, as the program's is: a close request ends it.
class TrayHost {
 public:
  // A window belongs to the thread that creates it, and its messages arrive there, so creation and
  // message loop share the new thread. The constructor waits for the handle, which makes window()
  // valid as soon as the object exists.
  TrayHost() {
    std::promise<Hwnd> made;
    auto window = made.get_future();
    thread_ = std::thread([this, &made] {
      WindowSpec spec;
      spec.class_name = "Shell_TrayWnd";
      spec.style = kWS_POPUP;
      spec.proc = [this](Hwnd h, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) -> std::int64_t {
        // The close request is only noted. The default handling then destroys the window, the
        // destroy message posts the quit, and get_message returns 0, which ends the loop and sets
        // ended_.
        if (msg == kWM_CLOSE) asked_to_close_ = true;
        if (msg == kWM_DESTROY) post_quit_message(0);
        return def_window_proc(h, msg, wp, lp);
      };
      // Stored before the handle is passed on, so join() has a thread to post to by the time the
      // constructor returns.
      tid_ = current_thread_id();
      made.set_value(create_window(spec));
      Msg m;
      while (get_message(m) > 0) dispatch_message(m);
      ended_ = true;
    });
    window_ = window.get();
  }
  ~TrayHost() { join(); }
  // Can be called more than once: the destructor calls it again after a test has, and finds
  // nothing joinable. A host that nobody closed is ended by a posted quit, otherwise the join
  // would wait forever.
  void join() {
    if (!thread_.joinable()) return;
    if (!ended_) post_thread_message(tid_, kWM_QUIT, 0, 0);
    thread_.join();
  }
  Hwnd window() const { return window_; }
  bool ended() const { return ended_; }
  bool asked_to_close() const { return asked_to_close_; }

 private:
  std::thread thread_;
  std::atomic<std::uint32_t> tid_{0};
  Hwnd window_ = 0;
  std::atomic<bool> ended_{false};
  std::atomic<bool> asked_to_close_{false};
};

TEST_F(StripsTest, StoppingTheTrayHostClosesItAndAsksOtherProgramsToAddTheirIconsAgain) {
  const Hwnd other = control::open_window({});
  const std::uint32_t taskbar_created = register_window_message("TaskbarCreated");
  const auto broadcasts = [&] {
    int n = 0;
    // Counts just this message at the other program's window, so other traffic to it does not
    // disturb the totals.
    for (const auto& m : control::foreign_messages())
      if (m.hwnd == other && m.msg == taskbar_created) ++n;
    return n;
  };

  // The broadcast goes out even when there is no host to close, which is why the later count is 2
  // and not 1.
  stop_tray_host(*bars);  // no tray host yet
  EXPECT_EQ(broadcasts(), 1);

  TrayHost host;
  bars->neighbours.tray_host_window = [&] { return host.window(); };
  bars->neighbours.tray_host_ended = [&] { return host.ended(); };
  stop_tray_host(*bars);
  // The thread must be finished before its results are read; after the join the close flag and the
  // window's end are settled.
  host.join();
  EXPECT_TRUE(host.asked_to_close());
  EXPECT_FALSE(is_window(host.window()));
  EXPECT_EQ(broadcasts(), 2);
}

class RecoveryTest : public StripsTest {
 protected:
  desk::Scenario scenario() override {
    desk::Scenario sc = StripsTest::scenario();
    sc.monitors.push_back({"\\\\.\\DISPLAY2", {1920, 0, 3840, 1080}, false, 1.0});
    return sc;
  }
  // The main bars and a dock on the second monitor.
  void place_all() {
    // The main bars come first, then the extra dock as a registry entry without strip coordinates;
    // place_extra_bars with true reserves the strip and fills them in.
    place_main_bars();
    extra = bar_window("bar-2");
    BarEntry e;
    e.label = "bar-2";
    e.device = "\\\\.\\DISPLAY2";
    e.monitor = {1920, 0, 3840, 1080};
    e.window = extra;
    e.width = 600;
    e.height = 80;
    e.reserve = 60;
    bars->registry.with([&](std::vector<BarEntry>& entries) { entries.push_back(e); });
    appbar_register(*bars, extra);
    place_extra_bars(*bars, true);
    ASSERT_EQ(control::app_bar_rect(extra), (Rect{1920, 1020, 3840, 1080}));
  }
  void expect_all_strips_held() {
    EXPECT_EQ(control::app_bar_rect(dock), (Rect{0, 1020, 1920, 1080}));
    EXPECT_EQ(control::app_bar_rect(vask), (Rect{0, 0, 1920, 44}));
    EXPECT_EQ(control::app_bar_rect(extra), (Rect{1920, 1020, 3840, 1080}));
    // This is the primary monitor's work area, so it says nothing of the extra dock's strip; that
    // one is checked by its own rectangle above.
    EXPECT_EQ(get_work_area(), (Rect{0, 44, 1920, 1020}));
  }

  Hwnd extra = 0;
  // Times are passed into the recovery as offsets from this point, so the tests step through
  // seconds of retries without waiting.
  const std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
};

TEST_F(RecoveryTest, ExtraBarsSetAgainStandOnTheStripsGrantedNow) {
  place_all();
  bars->registry.with([](std::vector<BarEntry>& entries) {
    BarEntry unplaced;  // made by the sync, its page has not placed it yet
    unplaced.label = "top-2";
    unplaced.edge = 3;
    entries.push_back(unplaced);
  });
  // Another program's bar took the bottom of the second monitor while the dock was away.
  appbar_remove(extra);
  control::add_foreign_app_bar(kABE_BOTTOM, 40, "\\\\.\\DISPLAY2");
  appbar_register(*bars, extra);

  place_extra_bars(*bars, false);  // positions only: the old strip
  // Still worked out from the remembered outer edge: x is 1920 + (1920 - 600) / 2 = 2580 and y is
  // 1080 - 80 = 1000, where the other bar now stands.
  EXPECT_EQ(rect_of(extra), (Rect{2580, 1000, 3180, 1080}));
  EXPECT_EQ(control::app_bar_rect(extra), std::nullopt);

  place_extra_bars(*bars, true);
  // With true the strip is asked for again: 1080 - 40 = 1040 outside and 1040 - 60 = 980 inside,
  // which lifts the dock to y 1040 - 80 = 960.
  EXPECT_EQ(control::app_bar_rect(extra), (Rect{1920, 980, 3840, 1040}));
  EXPECT_EQ(rect_of(extra), (Rect{2580, 960, 3180, 1040}));
  const auto entries = bars->registry.copy();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ((StripCoords{entries[0].strip_outer, entries[0].strip_inner}), (StripCoords{1040, 980}));
  // An entry with no window and no reserve is passed over, and its coordinates stay at the values
  // that mean no strip.
  EXPECT_EQ((StripCoords{entries[1].strip_outer, entries[1].strip_inner}), (StripCoords{0, kNoStrip}));
}

TEST_F(RecoveryTest, AfterExplorerRestartsEveryBarIsRegisteredAndItsStripSetAgain) {
  place_all();
  control::restart_explorer();  // Explorer forgets this program's bars
  ASSERT_EQ(get_work_area(), (Rect{0, 0, 1920, 1080}));

  Recovery r;
  r.arm(t0, true);
  EXPECT_EQ(r.deadline, t0 + milliseconds(500));
  // One millisecond before the deadline a run must change nothing, and above all must not use up
  // the reregister flag.
  run_recovery(*bars, r, t0 + milliseconds(499));  // not yet
  EXPECT_EQ(control::app_bar_rect(dock), std::nullopt);
  EXPECT_TRUE(r.reregister);

  run_recovery(*bars, r, t0 + milliseconds(500));
  // Success puts the recovery back to rest: no deadline, no flag and no counted tries, ready to be
  // armed again.
  expect_all_strips_held();
  EXPECT_EQ(rect_of(dock), (Rect{660, 1000, 1260, 1080}));
  EXPECT_EQ(rect_of(extra), (Rect{2580, 1000, 3180, 1080}));
  EXPECT_EQ(r.deadline, std::nullopt);
  EXPECT_FALSE(r.reregister);
  EXPECT_EQ(r.tries, 0);
}

TEST_F(RecoveryTest, WithoutTheReregisterFlagOnlyAMissingStripBringsTheBarsBack) {
  place_all();
  // Only the dock's strip is lost, so the area's bottom falls back to 1080 while its top stays at
  // 44. One missing strip has to be enough to start the work when the flag is false.
  forget_positions({dock});
  ASSERT_EQ(get_work_area(), (Rect{0, 44, 1920, 1080}));
  Recovery r;
  r.arm(t0, false);
  run_recovery(*bars, r, t0 + milliseconds(600));
  expect_all_strips_held();
  EXPECT_EQ(r.deadline, std::nullopt);
}

TEST_F(RecoveryTest, StripsLostForGoodAreTriedFourTimesThenLoggedOnce) {
  place_all();
  control::stop_explorer();
  Recovery r;
  r.arm(t0, true);
  // Deadlines after each failed try, counted from t0. The first try is at 500 ms, and the waits
  // that follow are 1.5, 4 and 10 s.
  const milliseconds next_deadline[] = {milliseconds(2'000), milliseconds(6'000), milliseconds(16'000)};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    run_recovery(*bars, r, *r.deadline);
    EXPECT_EQ(r.tries, i + 1);
    EXPECT_EQ(r.deadline, t0 + next_deadline[i]);
    // The flag is dropped after the first try even though it failed; from then on the missing
    // strips themselves keep the retries going.
    EXPECT_FALSE(r.reregister);
    EXPECT_THAT(logged("recover:"), IsEmpty());
  }
  run_recovery(*bars, r, t0 + milliseconds(16'000));
  EXPECT_EQ(r.deadline, std::nullopt);
  EXPECT_THAT(
      logged("recover:"),
      ElementsAre("recover: the work area still lacks the strips after 4 tries (the 10 s check follows)"));
  // Without a deadline a late run returns at once, so the give-up line is not written a second
  // time.
  run_recovery(*bars, r, t0 + milliseconds(60'000));  // disarmed
  EXPECT_EQ(logged("recover:").size(), 1u);
}

TEST_F(RecoveryTest, NothingIsSentBeforeTheDockExistsOrWhileStandingDown) {
  Recovery r;
  r.arm(t0, true);
  // With no dock window there is nothing to restore, so the recovery disarms itself at its first
  // run instead of scheduling retries.
  run_recovery(*bars, r, t0 + milliseconds(500));
  EXPECT_EQ(r.deadline, std::nullopt);
  EXPECT_FALSE(r.reregister);

  place_all();
  control::restart_explorer();
  bars->stand_down = true;
  r.arm(t0, true);
  run_recovery(*bars, r, t0 + milliseconds(500));
  EXPECT_EQ(r.deadline, std::nullopt);
  EXPECT_FALSE(r.reregister);
  // The dock stays unregistered: standing down cancels the armed recovery and does not merely
  // delay it.
  EXPECT_EQ(control::app_bar_rect(dock), std::nullopt);
}

TEST_F(StripsTest, TheSafetyNetWaitsForItsMomentThenReservesLostStripsOnce) {
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<milliseconds> slept;
  // The wait is handed in as a function, so the test records how long the net would sleep without
  // sleeping.
  const auto sleep = [&](milliseconds ms) { slept.push_back(ms); };

  struct Skip {
    const char* why;
    milliseconds at;
    std::function<void(Bars&)> change, undo;
  };
  const auto none = [](Bars&) {};
  // The first row is one millisecond early; the others run at exactly 10 s, so that the changed
  // setting alone holds the net back. Each undo restores the value set by place_main_bars, because
  // all rows work on the same bars.
  const Skip skips[] = {
      {"before 10 s", milliseconds(9'999), none, none},
      {"full screen", milliseconds(10'000), [](Bars& b) { b.full_screen = true; },
       [](Bars& b) { b.full_screen = false; }},
      {"vask switched off", milliseconds(10'000), [](Bars& b) { b.vask.on = false; },
       [](Bars& b) { b.vask.on = true; }},
      {"no dock reserve", milliseconds(10'000), [](Bars& b) { b.dock.reserve = 0; },
       [](Bars& b) { b.dock.reserve = 60; }},
      {"no vask reserve", milliseconds(10'000), [](Bars& b) { b.vask.reserve = -1; },
       [](Bars& b) { b.vask.reserve = 44; }},
  };
  struct Lost {
    const char* how;
    std::function<void()> lose;
    const char* line;
  };
  // The two losses differ in what reserving can repair. Bars that are still registered get their
  // strips back, so the line ends with 44 and 1020. Bars that Explorer has forgotten get nothing
  // from a new reservation alone, so the area stays at the full 1080.
  const Lost lost[] = {
      {"the desktop forgot where the strips were",
       [this] {
         forget_positions({dock, vask});
       },
       "safety net: work area (0, 0, 1920, 1080) lacked the strips (top 44, dock Bottom 1020); tray host "
       "stopped, strips re-reserved; work area now (0, 44, 1920, 1020)"},
      {"Explorer forgot the bars",
       [] {
         control::stop_explorer();
         control::start_explorer();
       },
       "safety net: work area (0, 0, 1920, 1080) lacked the strips (top 44, dock Bottom 1020); tray host "
       "stopped, strips re-reserved; work area now (0, 0, 1920, 1080)"},
  };
  for (const auto& l : lost) {
    SCOPED_TRACE(l.how);
    start_over(scenario());
    slept.clear();
    place_main_bars();
    TrayHost host;
    bars->neighbours.tray_host_window = [&] { return host.window(); };
    bars->neighbours.tray_host_ended = [&] { return host.ended(); };
    l.lose();
    SafetyNet net{t0, false};
    for (const auto& s : skips) {
      SCOPED_TRACE(s.why);
      s.change(*bars);
      run_safety_net(*bars, net, t0 + s.at, sleep);
      s.undo(*bars);
      // A skipped run leaves the net armed: its one chance is not spent while the strips cannot be
      // judged, and it acts once the condition has passed.
      EXPECT_FALSE(net.done);
    }
    EXPECT_THAT(slept, IsEmpty());
    EXPECT_THAT(logged("safety net:"), IsEmpty());

    run_safety_net(*bars, net, t0 + milliseconds(12'000), sleep);
    EXPECT_TRUE(net.done);
    // One wait of 1.5 s is asked for, and the second work area in the log line is the one read at
    // the end of the repair.
    EXPECT_THAT(slept, ElementsAre(milliseconds(1'500)));
    EXPECT_THAT(logged("safety net:"), ElementsAre(l.line));
    host.join();
    EXPECT_TRUE(host.asked_to_close());
    run_safety_net(*bars, net, t0 + milliseconds(30'000), sleep);  // once only
    EXPECT_EQ(slept.size(), 1u);
  }
}

TEST_F(StripsTest, TheSafetyNetIsDoneWithoutWorkWhenTheStripsAreHeld) {
  place_main_bars();
  SafetyNet net{std::chrono::steady_clock::now(), false};
  bool slept = false;
  // Exactly 10 s after the start is already late enough, so the net reaches its check here and
  // finds both strips in place; the work area is good and no wait is needed.
  run_safety_net(*bars, net, net.started + milliseconds(10'000), [&](milliseconds) { slept = true; });
  EXPECT_TRUE(net.done);
  EXPECT_FALSE(slept);
  EXPECT_THAT(logged("safety net:"), IsEmpty());
}

TEST_F(StripsTest, ReplacingTheMainBarsAfterTheTaskbarCameBackStandsThemAboveIt) {
  place_main_bars();
  AppBarData taskbar;
  taskbar.lparam = kABS_ALWAYSONTOP;  // auto-hide off: Explorer's taskbar holds 48 px again
  sh_app_bar_message(kABM_SETSTATE, taskbar);

  replace_main_bars(*bars);
  // The taskbar's 48 px move the outer edge to 1080 - 48 = 1032, the inner edge to 1032 - 60 = 972
  // and the dock to y 1032 - 80 = 952.
  EXPECT_EQ(control::app_bar_rect(dock), (Rect{0, 972, 1920, 1032}));
  EXPECT_EQ(rect_of(dock), (Rect{660, 952, 1260, 1032}));
  EXPECT_EQ(rect_of(vask), (Rect{560, 0, 1360, 44}));
  // A single line is expected: the vask's strip still starts at the screen's top edge, which is
  // not worth logging.
  EXPECT_THAT(
      logged("strip:"),
      ElementsAre(
          "strip: Bottom strip starts at 1032, not the screen edge 1080 (another bar holds 48 px there)"));

  // Full screen: re-placed but not shown again once hidden.
  show_window(dock, kSW_HIDE);
  bars->full_screen = true;
  taskbar.lparam = kABS_AUTOHIDE;
  sh_app_bar_message(kABM_SETSTATE, taskbar);
  replace_main_bars(*bars);
  // Auto-hide frees the 48 px, so the dock returns to y 1080 - 80 = 1000 even while it is hidden,
  // and is in the right place when it is next shown.
  EXPECT_EQ(rect_of(dock), (Rect{660, 1000, 1260, 1080}));
  EXPECT_FALSE(is_window_visible(dock));
}

}  // namespace
}  // namespace velmoth
