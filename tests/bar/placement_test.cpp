// Bar placement: page pixels to physical pixels, the dock's edge and alignment texts, the
// commands `place`, `place_top_bar`, `set_top_bar` and `dock_feed` as the pages call them, and
// what they leave on the desk: strips, window positions, app-bar registrations.
#include "bar/placement.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <limits>

#include "bar/fullscreen.hpp"
#include "bar/strips.hpp"
#include "bars_fixture.hpp"
#include "core/core_services.hpp"

namespace velmoth {
namespace {

using namespace platform;
namespace control = platform::desk::control;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

class PlacementTest : public test::BarsTest {
 protected:
  // Calls a command's handler as the window `label` (no window at all when empty).
  template <class Args>
  Outcome command(CommandBody<Args> CommandHandlers::*slot, const std::string& label, Args args) {
    CommandHandlers h;
    install_placement_commands(h, bars);
    Call call(Invoke{CommandRequest{label, !label.empty(), "", Json::object()}, ReplyHandle()}, services);
    return (h.*slot)(call, args);
  }
  Outcome place(const std::string& label, double w, double h, double reserve,
                std::optional<std::string> edge = std::nullopt,
                std::optional<std::string> align = std::nullopt) {
    return command(&CommandHandlers::place, label,
                   PlaceArgs{w, h, reserve, std::move(edge), std::move(align)});
  }
  Outcome place_top(const std::string& label, double w, double h, double reserve) {
    return command(&CommandHandlers::place_top_bar, label, PlaceTopBarArgs{w, h, reserve});
  }
  static bool answered_null(const Outcome& o) {
    return o && std::holds_alternative<Json>(*o) && std::get<Json>(*o).is_null();
  }
  // The desk keeps the bar registered but no longer knows its strip: only a new ABM_SETPOS
  // brings the strip back, which shows whether one was sent.
  static void forget_position(Hwnd w) {
    AppBarData d;
    d.hwnd = w;
    sh_app_bar_message(kABM_REMOVE, d);
    sh_app_bar_message(kABM_NEW, d);
  }

  CoreServices services;
};

TEST(PageToPx, RoundsHalvesAwayFromZeroAndSaturates) {
  struct Case {
    double value, scale;
    std::int32_t px;
  };
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {400.5, 1.5, 601},
      {0.5, 1, 1},
      {-0.5, 1, -1},
      {2.5, 1, 3},
      {-2.5, 1, -3},
      {0.49, 1, 0},
      {60, 1.25, 75},
      {2147483647, 1, kMax},
      {1e10, 1, kMax},
      {-1e10, 1, kMin},
      {-2147483648.0, 1, kMin},
      {inf, 1, kMax},
      {-inf, 2, kMin},
      {nan, 1, 0},
      {100, nan, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(page_to_px(c.value, c.scale), c.px) << c.value << " x " << c.scale;
}

TEST(PlaceTexts, OnlyTheExactWordsChooseAnEdgeOrTheLeftAlignment) {
  using Text = std::optional<std::string>;
  const std::pair<Text, Edge> edges[] = {
      {"left", Edge::left},    {"right", Edge::right}, {"top", Edge::bottom},        {"Left", Edge::bottom},
      {" left", Edge::bottom}, {"", Edge::bottom},     {std::nullopt, Edge::bottom},
  };
  for (const auto& [text, edge] : edges) EXPECT_EQ(place_edge(text), edge) << text.value_or("<none>");
  const std::pair<Text, bool> aligns[] = {
      {"left", true}, {"Left", false}, {"right", false}, {"center", false}, {std::nullopt, false}};
  for (const auto& [text, left] : aligns) EXPECT_EQ(place_align_left(text), left) << text.value_or("<none>");
}

TEST_F(PlacementTest, TheDockIsPlacedInPhysicalPixelsOnItsStrip) {
  const Hwnd dock = bar_window("bar", 1.5);
  EXPECT_TRUE(answered_null(place("bar", 400.5, 160.0 / 3, 40)));  // 601 x 80, reserve 60
  EXPECT_EQ(bars->dock.window.load(), dock);
  EXPECT_EQ(bars->dock.size.load(), pack_size(601, 80));
  EXPECT_EQ(bars->dock.reserve.load(), 60);
  EXPECT_EQ(control::app_bar_rect(dock), (Rect{0, 1020, 1920, 1080}));
  EXPECT_EQ(rect_of(dock), (Rect{659, 1000, 1260, 1080}));
  EXPECT_TRUE(is_window_visible(dock));
  EXPECT_TRUE(topmost(dock));
  EXPECT_EQ(get_work_area(), (Rect{0, 0, 1920, 1020}));
}

TEST_F(PlacementTest, AnUnreadableScaleCountsAsOne) {
  const Hwnd dock = bar_window("bar");
  shell->scales.clear();
  EXPECT_TRUE(answered_null(place("bar", 600, 80, 60)));
  EXPECT_EQ(rect_of(dock), (Rect{660, 1000, 1260, 1080}));
}

TEST_F(PlacementTest, TheSameNumbersAgainSendNoAppBarMessageAndMoveNothing) {
  const Hwnd dock = bar_window("bar");
  place("bar", 600, 80, 60);
  const auto moves = logged("place:").size();
  forget_position(dock);
  place("bar", 600, 80, 60);
  EXPECT_EQ(control::app_bar_rect(dock), std::nullopt);
  EXPECT_EQ(logged("place:").size(), moves);

  // A new reserve sets the strip again.
  place("bar", 600, 80, 50);
  EXPECT_EQ(control::app_bar_rect(dock), (Rect{0, 1030, 1920, 1080}));
  EXPECT_EQ(rect_of(dock), (Rect{660, 1000, 1260, 1080}));  // stands on the screen edge still
}

TEST_F(PlacementTest, EdgeAndAlignTextsPlaceTheDock) {
  const Hwnd dock = bar_window("bar");
  using Text = std::optional<std::string>;
  struct Case {
    Text edge, align;
    Rect strip;
    Point at;  // the 600 x 80 window's top-left
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {0, 1020, 1920, 1080}, {660, 1000}},
      {"top", "left", {0, 1020, 1920, 1080}, {0, 1000}},
      {"Left", "Left", {0, 1020, 1920, 1080}, {660, 1000}},
      {"left", std::nullopt, {0, 0, 60, 1080}, {0, 500}},
      {"right", "left", {1860, 0, 1920, 1080}, {1320, 500}},
      {"bottom", std::nullopt, {0, 1020, 1920, 1080}, {660, 1000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edge.value_or("<none>") + " / " + c.align.value_or("<none>"));
    EXPECT_TRUE(answered_null(place("bar", 600, 80, 60, c.edge, c.align)));
    EXPECT_EQ(control::app_bar_rect(dock), c.strip);
    EXPECT_EQ(rect_of(dock), (Rect{c.at.x, c.at.y, c.at.x + 600, c.at.y + 80}));
  }
  EXPECT_THAT(logged("strip:"), IsEmpty());
}

TEST_F(PlacementTest, AnEdgeChangeForgetsTheOldStripAndRegistersTheDockAgain) {
  const Hwnd dock = bar_window("bar");
  place("bar", 80, 600, 60);
  ASSERT_EQ(bars->dock.strip.inner.load(), 1020);
  // Another program's bar arrives on the left after the dock registered, as wide as the
  // dock's old inner coordinate: only a dock registered again stands beside it, and only
  // forgotten strip memory keeps it from taking 1020 for its own old inner edge.
  control::add_foreign_app_bar(kABE_LEFT, 1020);
  place("bar", 80, 600, 60, "left");
  EXPECT_EQ(control::app_bar_rect(dock), (Rect{1020, 0, 1080, 1080}));
  EXPECT_EQ(bars->dock.strip.outer.load(), 1020);
  EXPECT_EQ(bars->dock.strip.inner.load(), 1080);
  EXPECT_EQ(rect_of(dock), (Rect{1020, 240, 1100, 840}));
  EXPECT_THAT(
      logged("strip:"),
      ElementsAre(
          "strip: Left strip starts at 1020, not the screen edge 0 (another bar holds 1020 px there)"));
}

TEST_F(PlacementTest, AWindowThatIsNotTheOneForTheCommandChangesNothing) {
  for (const char* label : {"bar", "top", "settings", "bar-9", "top-9"}) bar_window(label);
  struct Case {
    const char* what;
    std::function<Outcome()> send;
  };
  const Case cases[] = {
      {"place from top", [&] { return place("top", 600, 80, 60); }},
      {"place from settings", [&] { return place("settings", 600, 80, 60); }},
      {"place from a bar without an entry", [&] { return place("bar-9", 600, 80, 60); }},
      {"place from a window without a handle", [&] { return place("ghost", 600, 80, 60); }},
      {"place_top_bar from bar", [&] { return place_top("bar", 800, 40, 40); }},
      {"place_top_bar from a vask without an entry", [&] { return place_top("top-9", 800, 40, 40); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(answered_null(c.send()));
  }
  EXPECT_EQ(bars->dock.window.load(), 0);
  EXPECT_EQ(bars->vask.window.load(), 0);
  for (const auto& [label, h] : shell->handles) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(is_window_visible(h));
    EXPECT_EQ(control::app_bar_rect(h), std::nullopt);
  }
  EXPECT_EQ(get_work_area(), (Rect{0, 0, 1920, 1080}));

  // A call from outside any window is refused as the dispatcher refuses an unreadable argument.
  const Outcome outside = place("", 600, 80, 60);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), "current webview is not a WebviewWindow");
}

TEST_F(PlacementTest, TheVaskTakesTheTopStripAndIsSwitchedOffAndOn) {
  const Hwnd vask = bar_window("top");
  int feeds = 0;
  bars->neighbours.feed_everything = [&] { ++feeds; };
  EXPECT_TRUE(answered_null(place_top("top", 800, 40, 100)));  // the strip is as thick as the window
  EXPECT_EQ(control::app_bar_rect(vask), (Rect{0, 0, 1920, 40}));
  EXPECT_EQ(rect_of(vask), (Rect{560, 0, 1360, 40}));
  EXPECT_TRUE(is_window_visible(vask));

  forget_position(vask);
  place_top("top", 800, 40, 100);  // nothing changed: nothing sent
  EXPECT_EQ(control::app_bar_rect(vask), std::nullopt);
  place_top("top", 800, 40, 30);
  EXPECT_EQ(control::app_bar_rect(vask), (Rect{0, 0, 1920, 30}));

  const auto set_top_bar = [&](bool on) {
    EXPECT_TRUE(answered_null(command(&CommandHandlers::set_top_bar, "settings", SetTopBarArgs{on})));
  };
  set_top_bar(false);
  EXPECT_EQ(control::app_bar_rect(vask), std::nullopt);
  EXPECT_FALSE(is_window_visible(vask));
  EXPECT_EQ(get_work_area(), (Rect{0, 0, 1920, 1080}));
  set_top_bar(false);
  EXPECT_EQ(feeds, 0);

  set_top_bar(true);
  EXPECT_EQ(feeds, 1);
  EXPECT_EQ(control::app_bar_rect(vask), (Rect{0, 0, 1920, 30}));
  EXPECT_TRUE(is_window_visible(vask));
  set_top_bar(true);
  EXPECT_EQ(feeds, 1);

  // With the extra vask windows wanted the switch still places the main one.
  bars->services = &services;
  services.prefs.set(Pref::multiBar, true);
  services.prefs.set(Pref::topAll, true);
  set_top_bar(false);
  EXPECT_FALSE(is_window_visible(vask));
}

TEST_F(PlacementTest, TheDockAsksForTheWholeFeedOnlyWhenItStartsWantingIt) {
  int feeds = 0;
  bars->neighbours.feed_everything = [&] { ++feeds; };
  const std::pair<bool, int> steps[] = {{false, 0}, {true, 1}, {true, 1}, {false, 1}, {true, 2}};
  for (const auto& [on, after] : steps) {
    EXPECT_TRUE(answered_null(command(&CommandHandlers::dock_feed, "bar", DockFeedArgs{on})));
    EXPECT_EQ(bars->dock_feed_on.load(), on);
    EXPECT_EQ(feeds, after);
  }
  bars->neighbours.feed_everything = nullptr;
  dock_feed(*bars, false);
  dock_feed(*bars, true);  // no live feed yet: nothing to ask
  EXPECT_TRUE(bars->dock_feed_on.load());
}

// While a full-screen window is in front the main bars stay hidden, whatever places them: the
// dock's and the vask's pages re-placing their windows, or a placement that read the flags
// just before the full-screen check hid the windows. When the full-screen window closes, the
// window below it gets the foreground and the bars come back without taking it: like the
// program's web views, these bars are windows that Windows may activate.
TEST_F(PlacementTest, NoPlacementShowsTheMainBarsOverAFullScreenWindow) {
  Hwnd dock = 0;
  const struct {
    const char* name;
    std::function<void()> place_again;
  } cases[] = {
      {"the dock's page", [&] { place("bar", 640, 80, 60); }},
      {"the vask's page", [&] { place_top("top", 820, 40, 38); }},
      {"a placement that read the flags before the check",
       [&] { place_dock_island(*bars, dock, 640, 1000, 600, 80, true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_over(scenario());
    dock = bar_window("bar");
    const Hwnd vask = bar_window("top");
    for (const Hwnd h : {dock, vask})
      set_window_long(h, kGWL_EXSTYLE, 0);  // no tool window: as the web views
    place("bar", 600, 80, 60);
    place_top("top", 800, 40, 38);
    ASSERT_TRUE(is_window_visible(dock) && is_window_visible(vask));
    control::FakeWindow editor;
    const Hwnd below = control::open_window(editor);
    control::set_foreground(below);
    control::FakeWindow film;
    film.style = kWS_POPUP;
    film.rect = {0, 0, 1920, 1080};
    const Hwnd player = control::open_window(film);
    control::set_foreground(player);
    EXPECT_FALSE(show_hide_main_bar(*bars, dock));

    c.place_again();
    EXPECT_FALSE(is_window_visible(dock));
    EXPECT_FALSE(is_window_visible(vask));

    control::close_window(player);
    EXPECT_EQ(get_foreground_window(), below);
    EXPECT_TRUE(show_hide_main_bar(*bars, dock));
    EXPECT_TRUE(is_window_visible(dock) && is_window_visible(vask));
    EXPECT_EQ(get_foreground_window(), below);
  }
}

class ExtraWindowPlacement : public PlacementTest {
 protected:
  desk::Scenario scenario() override {
    desk::Scenario sc = PlacementTest::scenario();
    sc.monitors.push_back({"\\\\.\\DISPLAY2", {1920, 0, 3840, 1080}, false, 1.25});
    return sc;
  }
  void SetUp() override {
    PlacementTest::SetUp();
    bars->registry.with([](std::vector<BarEntry>& entries) {
      for (const char* label : {"bar-2", "top-2", "bar-3"}) {
        BarEntry e;
        e.label = label;
        e.device = "\\\\.\\DISPLAY2";
        e.monitor = {1920, 0, 3840, 1080};
        e.edge = label[0] == 't' ? 3 : 0;
        e.hidden = label == std::string("bar-3");
        entries.push_back(e);
      }
    });
  }
  BarEntry entry(const std::string& label) {
    return bars->registry.with([&](const std::vector<BarEntry>& entries) {
      for (const BarEntry& e : entries)
        if (e.label == label) return e;
      return BarEntry{};
    });
  }
};

TEST_F(ExtraWindowPlacement, ExtraWindowsTakeTheirStripsOnTheirOwnMonitor) {
  const Hwnd dock = bar_window("bar-2", 1.25);
  const Hwnd vask = bar_window("top-2", 1.25);
  EXPECT_TRUE(answered_null(place("bar-2", 480, 64, 48, std::nullopt, "left")));  // 600 x 80, reserve 60
  EXPECT_EQ(control::app_bar_rect(dock), (Rect{1920, 1020, 3840, 1080}));
  EXPECT_EQ(rect_of(dock), (Rect{1920, 1000, 2520, 1080}));
  EXPECT_TRUE(is_window_visible(dock));
  BarEntry e = entry("bar-2");
  EXPECT_EQ(e.window, dock);
  EXPECT_EQ((StripCoords{e.strip_outer, e.strip_inner}), (StripCoords{1080, 1020}));
  EXPECT_EQ(e.width, 600);
  EXPECT_EQ(e.height, 80);
  EXPECT_EQ(e.reserve, 60);
  EXPECT_TRUE(e.align_left);

  EXPECT_TRUE(answered_null(place_top("top-2", 640, 32, 32)));  // 800 x 40, reserve 40
  EXPECT_EQ(control::app_bar_rect(vask), (Rect{1920, 0, 3840, 40}));
  EXPECT_EQ(rect_of(vask), (Rect{2480, 0, 3280, 40}));
  EXPECT_EQ(bars->vask.window.load(), 0);
  EXPECT_EQ(bars->dock.window.load(), 0);

  // The same numbers again: nothing sent.
  forget_position(dock);
  place("bar-2", 480, 64, 48, std::nullopt, "left");
  EXPECT_EQ(control::app_bar_rect(dock), std::nullopt);

  // A new edge: registered again, the strip set from scratch on that edge.
  place("bar-2", 64, 480, 48, "right");
  EXPECT_EQ(control::app_bar_rect(dock), (Rect{3780, 0, 3840, 1080}));
  EXPECT_EQ(rect_of(dock), (Rect{3760, 240, 3840, 840}));  // on the outer edge, over the work area
  e = entry("bar-2");
  EXPECT_EQ((StripCoords{e.strip_outer, e.strip_inner}), (StripCoords{3840, 3780}));
  EXPECT_EQ(e.edge, 2);
}

TEST_F(ExtraWindowPlacement, AHiddenEntrysWindowIsPlacedButNotShown) {
  const Hwnd dock = bar_window("bar-3");
  place("bar-3", 600, 80, 60);
  EXPECT_EQ(control::app_bar_rect(dock), (Rect{1920, 1020, 3840, 1080}));
  EXPECT_EQ(rect_of(dock), (Rect{2580, 1000, 3180, 1080}));
  EXPECT_FALSE(is_window_visible(dock));
}

}  // namespace
}  // namespace velmoth
