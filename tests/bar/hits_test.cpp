// The hit regions and the pointer loop against the simulated desktop: where clicks go, what the
// pages hear, the vask's drop zone, the user's activity and the loop's pacing. The loop runs its
// rounds on the test's thread with a virtual clock; nothing here waits for time to pass.
#include "bar/hits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bars_fixture.hpp"
#include "core/core_services.hpp"
#include "core/dispatcher.hpp"
#include "support/command_fixture.hpp"

namespace velmoth {
namespace {

using platform::Hwnd;
using platform::Point;
using platform::Rect;
namespace control = platform::desk::control;

// Fixture for the loop tests. Each part of the outside world the loop asks about (time, date,
// session, display, idle time) is a field or a desk setting the test changes between rounds. The
// loop reads them through callbacks, so a change takes effect at the next round without building a
// new loop.
class Hits : public test::BarsTest {
 protected:
  Hits() {
    services->events.connect(sink);
    // `bars` gets a plain pointer here, while the fixture's shared_ptr keeps the services alive.
    bars->services = services.get();
    sink->labels = {"bar", "top", "settings"};
  }
  // The frozen tick count and zero idle time make the user's activity depend on what the test
  // sets. The editor fills the screen beneath the bars, so a click that a bar lets through lands
  // on `app`.
  void SetUp() override {
    BarsTest::SetUp();
    control::freeze_tick_count(kTick);
    control::set_idle_ms(0);
    control::FakeWindow editor;
    editor.title = "Editor";
    editor.rect = {0, 0, 1920, 1080};
    app = control::open_window(editor);
  }

  HitClock clock() {
    HitClock c;
    c.now_ms = [this] { return now; };
    c.unix_ms = [this] { return unix_now; };
    c.local_day = [this] { return day; };
    // Sleeping just adds to the virtual time, so a test can measure a wait as the difference in
    // `now`.
    c.sleep_ms = [this](std::uint64_t ms) { now += ms; };
    return c;
  }
  // Replaces any earlier loop, so pointer, button and zone state start afresh. The loop is
  // returned as well as stored, so that a test can chain its first `set_hit`.
  std::shared_ptr<HitLoop> make_loop() {
    loop = std::make_shared<HitLoop>(bars, clock());
    loop->neighbours.session_away = [this] { return session_away; };
    loop->neighbours.display_off = [this] { return display_off; };
    return loop;
  }

  // A shown, always-on-top bar window of this thread at `r` (screen pixels).
  Hwnd shown_bar(const std::string& label, Rect r, double scale = 1.0) {
    const Hwnd h = bar_window(label, scale);
    platform::set_window_pos(h, platform::kHWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             platform::kSWP_SHOWWINDOW | platform::kSWP_NOACTIVATE);
    return h;
  }
  static std::uint32_t ex_style(Hwnd h) {
    return static_cast<std::uint32_t>(platform::get_window_long(h, platform::kGWL_EXSTYLE));
  }
  // Both styles are needed before a window counts as click-through. A layered window without the
  // transparent style still takes clicks, which is how a bar looks while the pointer is inside its
  // hit area.
  static bool click_through(Hwnd h) {
    const std::uint32_t s = ex_style(h);
    return (s & platform::kWS_EX_LAYERED) != 0 && (s & platform::kWS_EX_TRANSPARENT) != 0;
  }
  // One round with the pointer at `p` (and the primary button as given) at virtual time `t`.
  // The pointer and the button count as input only when they change.
  std::uint32_t round_at(Point p, bool down = false, std::optional<std::uint64_t> t = std::nullopt) {
    if (t) now = *t;
    // The pointer moves before the button changes, so a press lands at `p` and not where the
    // previous round left the pointer.
    control::move_cursor(p);
    // The high bit of the key state tells whether the button is down now. Comparing first means
    // that two rounds in a row with `down` true make one press, not two.
    if (((platform::get_async_key_state(platform::kVK_LBUTTON) & 0x8000) != 0) != down)
      control::press_button(0, down);
    return loop->run_round();
  }
  // A fresh desk and bar state, for one row of a table.
  void fresh() {
    // The order matters: the desk starts over first, then `SetUp` opens the editor on it and sets
    // tick and idle time again. The sink is swapped last, so nothing sent by the previous row is
    // counted in the next.
    start_over(scenario());
    SetUp();
    bars->services = services.get();
    forget_sent();
  }

  // The events named `name` sent so far, as "target:payload".
  std::vector<std::string> sent(std::string_view name) const {
    // An event without a target is written with `*`, so an event to one window reads `bar:null`
    // and one to no particular window reads `*:null`.
    std::vector<std::string> out;
    for (const auto& e : sink->events())
      if (e.name == name) out.push_back(e.target.value_or("*") + ":" + e.payload.dump());
    return out;
  }
  // The labels given to the first sink in the constructor are not carried over to the new one.
  void forget_sent() { sink = std::make_shared<test::RecordingSink>(), services->events.connect(sink); }

  static constexpr std::uint32_t kTick = 50'000'000;
  std::uint64_t now = 1'000'000;
  // Kept apart from `now`, because times away are expressed in Unix milliseconds while pacing uses
  // the virtual clock. Advancing one does not advance the other.
  std::uint64_t unix_now = 1'800'000'000'000;
  std::uint32_t day = 20261214;
  bool session_away = false;  // the shell-hook window's flags
  bool display_off = false;
  std::shared_ptr<test::RecordingSink> sink = std::make_shared<test::RecordingSink>();
  std::shared_ptr<CoreServices> services = std::make_shared<CoreServices>();
  std::shared_ptr<HitLoop> loop;
  Hwnd app = 0;
};

TEST(HitGeometry, PagePixelsBecomeWindowPixelsAndDistancesCountFromTheGrownRectangles) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr std::int32_t big = std::numeric_limits<std::int32_t>::max();
  // Positions are scaled and cut toward zero, sizes are rounded up. At scale 1.5, x 10.7 gives
  // 16.05 and becomes 16, and width 100.1 gives 150.15 and becomes 151. Cutting toward zero turns
  // -3.5 into -3. Not-a-number becomes 0, and values too large for 32 bits stop at the limits.
  struct Case {
    double x, y, w, h, scale;
    HitRect want;
  } cases[] = {
      {10.7, 5.2, 100.1, 20.0, 1.0, {10, 5, 101, 20}},
      {10.7, 5.2, 100.1, 20.0, 1.5, {16, 7, 151, 30}},
      {-3.5, -0.5, 0.2, 0.0, 1.0, {-3, 0, 1, 0}},
      {nan, 1e20, -1e20, nan, 1.0, {0, big, std::numeric_limits<std::int32_t>::min(), 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hit_rect_from_page(c.x, c.y, c.w, c.h, c.scale), c.want) << c.x << "," << c.scale;

  const std::vector<HitRect> rects{{100, 100, 50, 20}, {300, 100, 10, 10}};
  // A rectangle at 100 with width 50 covers pixels 100 to 149, so x 149 is at distance 0 and x 150
  // at distance 1. The margin grows all sides first: with margin 4 the top edge is at 96, and a
  // pointer at y 60 is 36 away. With several rectangles the nearest counts: x 200 is 51 from the
  // first and 100 from the second.
  struct Dist {
    std::int32_t px, py, margin, want;
  } dists[] = {
      {100, 100, 0, 0},  {149, 119, 0, 0},  {150, 110, 0, 1},  {99, 110, 0, 1},
      {96, 110, 4, 0},   {153, 123, 4, 0},  {154, 110, 4, 1},  {120, 60, 4, 36},
      {200, 110, 0, 51}, {305, 140, 0, 31}, {290, 105, 0, 10},
  };
  for (const Dist& d : dists)
    EXPECT_EQ(hit_distance(rects, d.px, d.py, d.margin), d.want) << d.px << "," << d.py;
  EXPECT_EQ(hit_distance({}, 0, 0, 4), kFarAway);
}

TEST_F(Hits, AClickInsideTheHitAreaReachesTheBarAndOneOutsidePassesToTheWindowBeneath) {
  const Hwnd bar = shown_bar("bar", {0, 1000, 1920, 1080});
  const Hwnd top = shown_bar("top", {0, 0, 1920, 40});  // never calls set_hit
  const std::uint32_t top_style = ex_style(top);
  // Hit rectangles are relative to the window. With the window at y 1000 this one covers 800 to
  // 1119 by 1010 to 1069 on the screen.
  make_loop()->set_hit("bar", 800, 10, 320, 60, std::nullopt);

  round_at({900, 1030});
  EXPECT_EQ(control::click_target({900, 1030}), bar);
  EXPECT_FALSE(click_through(bar));
  // Inside the area only the transparent style goes; the layered style stays on.
  EXPECT_NE(ex_style(bar) & platform::kWS_EX_LAYERED, 0u);
  EXPECT_EQ(sent("hit-in"), std::vector<std::string>{"bar:null"});

  // Still over the bar window but outside its hit area. Click-through belongs to the whole window,
  // so the loop has to switch it as the pointer crosses the edge.
  round_at({100, 1030});
  EXPECT_TRUE(click_through(bar));
  EXPECT_EQ(control::click_target({100, 1030}), app);
  EXPECT_EQ(control::click_target({900, 1030}), app) << "the whole window passes clicks through";
  EXPECT_EQ(sent("hit-out"), std::vector<std::string>{"bar:null"});

  // Four pixels around the area still count as inside.
  round_at({796, 1006});
  EXPECT_EQ(control::click_target({796, 1006}), bar);
  EXPECT_EQ(sent("hit-in").size(), 2u);

  // A window without hit rectangles stays as it was built.
  EXPECT_EQ(ex_style(top), top_style);
  EXPECT_EQ(control::click_target({10, 10}), top);
}

TEST_F(Hits, AWindowStartsClickThroughAtTheFirstPassThatSeesItAndAHiddenWindowHasNoPointer) {
  const Hwnd bar = shown_bar("bar", {0, 1000, 1920, 1080});
  make_loop()->set_hit("bar", 800, 10, 320, 60, std::nullopt);
  // `set_hit` only records the area; the window's style changes in the next round.
  EXPECT_FALSE(click_through(bar));
  round_at({10, 10});
  EXPECT_TRUE(click_through(bar));
  EXPECT_TRUE(sent("hit-out").empty()) << "it was never inside";

  round_at({900, 1030});
  // The pointer has not moved, yet hiding the window counts as leaving, so the page still gets its
  // `hit-out`.
  platform::show_window(bar, platform::kSW_HIDE);
  round_at({900, 1030});
  EXPECT_TRUE(click_through(bar));
  EXPECT_EQ(sent("hit-out"), std::vector<std::string>{"bar:null"});
}

TEST_F(Hits, EnteringWithTheButtonHeldSendsNoHitInThenOrLaterButLeavingAlwaysSendsHitOut) {
  const Hwnd bar = shown_bar("bar", {0, 1000, 1920, 1080});
  make_loop()->set_hit("bar", 800, 10, 320, 60, std::nullopt);
  round_at({100, 500}, true);
  round_at({900, 1030}, true);
  // The window takes the mouse even though its page is not told, so something dragged in can still
  // be dropped on it.
  EXPECT_FALSE(click_through(bar));
  // Letting go inside does not make up for the `hit-in` held back on entry.
  round_at({901, 1030}, false);
  round_at({902, 1031}, false);
  EXPECT_TRUE(sent("hit-in").empty());
  round_at({100, 500}, true);
  EXPECT_EQ(sent("hit-out"), std::vector<std::string>{"bar:null"});
}

TEST_F(Hits, SetHitTakesPartsOrTheOneRectangleAtTheWindowsScaleAndOnlyForWantedWindows) {
  shown_bar("bar", {0, 1000, 1920, 1080}, 1.5);
  shown_bar("bar-2", {1920, 1000, 3840, 1080});
  make_loop();
  // An empty list of parts counts as no parts, so the single rectangle is used, scaled by 1.5 from
  // 10, 20, 30, 40 to 15, 30, 45, 60.
  loop->set_hit("bar", 10, 20, 30, 40, std::vector<std::array<double, 4>>{});
  ASSERT_EQ(loop->entries().size(), 1u);
  EXPECT_EQ(loop->entries()[0].rects, (std::vector<HitRect>{{15, 30, 45, 60}}));
  // The value 2 stands before any round has run: neither inside nor outside is settled yet. That
  // is why a first round outside sets the style but sends no `hit-out`.
  EXPECT_EQ(loop->entries()[0].reported, 2);
  EXPECT_EQ(loop->entries()[0].click_through, 2);

  // Given parts win over the single rectangle, and a second call for the same label replaces its
  // entry. Width 7.1 becomes 10.65 and rounds up to 11, while x 5.5 becomes 8.25 and is cut to 8.
  loop->set_hit("bar", 0, 0, 0, 0, std::vector<std::array<double, 4>>{{1, 2, 3, 4}, {5.5, 6.5, 7.1, 8}});
  ASSERT_EQ(loop->entries().size(), 1u);
  EXPECT_EQ(loop->entries()[0].rects, (std::vector<HitRect>{{1, 3, 5, 6}, {8, 9, 11, 12}}));

  loop->set_hit("bar-2", 0, 0, 10, 10, std::nullopt);
  loop->set_hit("nowhere", 0, 0, 10, 10, std::nullopt);
  EXPECT_EQ(loop->entries().size(), 1u) << "bar-2 is not in the bar registry; nowhere has no handle";

  bars->registry.with([](std::vector<BarEntry>& list) {
    BarEntry extra;
    extra.label = "bar-2";
    list.push_back(extra);
  });
  loop->set_hit("bar-2", 0, 0, 10, 10, std::nullopt);
  EXPECT_EQ(loop->entries().size(), 2u);
  // Connecting puts the loop behind `bars->neighbours`, so dropping a window's regions there
  // removes its entry and leaves the others.
  connect_hit_loop(*bars, loop);
  bars->neighbours.drop_hit_regions("bar-2");
  ASSERT_EQ(loop->entries().size(), 1u);
  EXPECT_EQ(loop->entries()[0].label, "bar");
}

TEST_F(Hits, TheCommandAnswersNullForTheCallingWindowAndRefusesAMalformedPart) {
  const Hwnd bar = shown_bar("bar", {0, 1000, 1920, 1080});
  CommandHandlers h;
  install_hit_commands(h, make_loop());
  Dispatcher dispatcher(services, std::move(h));
  // The arguments carry no label: the area goes to the window that sent the request, here `bar`.
  const auto call = [&](Json args) {
    test::Caught caught;
    dispatcher.handle_invoke(test::request("set_hit", std::move(args), caught, "bar"));
    return caught.wait();
  };
  EXPECT_TRUE(test::json_of(call({{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}, {"parts", nullptr}})).is_null());
  ASSERT_EQ(loop->entries().size(), 1u);
  EXPECT_EQ(loop->entries()[0].hwnd, bar);
  const std::string bad =
      test::error_of(call({{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}, {"parts", {{1, 2, 3}}}}));
  EXPECT_NE(bad, "<not an error>");
  // The refused call changed nothing; the rectangle of the earlier call still stands.
  EXPECT_EQ(loop->entries()[0].rects, (std::vector<HitRect>{{1, 2, 3, 4}}));
}

// The vask at the top of the screen draws 800..1120 x 0..32: its drop zone is 752..1168 x 0..104.
TEST_F(Hits, TheDropZoneOpensAfterTheThresholdsAndClosesOnReleaseTimeoutAndLeave) {
  struct Step {
    std::uint64_t t;
    Point p;
    bool down;
    int move_size = 0;  // 1: the foreground window's move or size loop begins here; -1: it ends
  };
  // `state_after` is the zone's state once the last step has run: 1 while it is open, 2 when the
  // wait after a release has run out, and 0 when it never opened or was closed by timeout, leave
  // or a new press.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> events;  // drag-zone payloads in order
    std::vector<std::string> lines;
    std::uint8_t state_after;
  };
  // The times sit on either side of the limits. After a release at 300, the round at 549 is 249 ms
  // later and keeps the zone, while 551 is 251 ms later and closes it. In the second row the
  // pointer at y 100 is far enough from the press at 110 but too early, y 103 is late enough but
  // only 7 px away, and y 101 is 9 px away and opens it.
  const Case cases[] = {
      {"opens, then a release keeps it 250 ms",
       {{0, {960, 500}, true},
        {200, {960, 60}, true},
        {300, {960, 60}, false},
        {549, {960, 60}, false},
        {551, {961, 60}, false}},
       {"true", "false"},
       {"shelf: drag zone open at 960,60", "shelf: drag zone closed (release) at 961,60"},
       2},
      {"not before 151 ms, and only past 8 px from the press",
       {{0, {960, 110}, true}, {150, {960, 100}, true}, {151, {960, 103}, true}, {152, {960, 101}, true}},
       {"true"},
       {"shelf: drag zone open at 960,101"},
       1},
      {"a press held past 9999 ms never opens it",
       {{0, {960, 500}, true}, {10'000, {960, 60}, true}},
       {},
       {},
       0},
      {"held open too long it closes",
       {{0, {960, 500}, true}, {200, {960, 60}, true}, {10'000, {960, 60}, true}},
       {"true", "false"},
       {"shelf: drag zone open at 960,60", "shelf: drag zone closed (timeout) at 960,60"},
       0},
      {"a window move closes it",
       {{0, {960, 500}, true}, {200, {960, 60}, true}, {300, {960, 70}, true, 1}},
       {"true", "false"},
       {"shelf: drag zone open at 960,60", "shelf: drag zone closed (leave) at 960,70"},
       0},
      {"a press again after a release closes it",
       {{0, {960, 500}, true}, {200, {960, 60}, true}, {300, {960, 60}, false}, {400, {960, 60}, true}},
       {"true", "false"},
       {"shelf: drag zone open at 960,60", "shelf: drag zone closed (release) at 960,60"},
       0},
      {"a press inside the zone", {{0, {960, 90}, true}, {200, {900, 60}, true}}, {}, {}, 0},
      {"a press on a bar's hit area", {{0, {960, 1030}, true}, {200, {960, 60}, true}}, {}, {}, 0},
      {"a press during a window move",
       {{0, {960, 500}, true, 1}, {200, {960, 60}, true, -1}, {300, {960, 50}, true}},
       {},
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    // The move loop is begun on `app`, and it concerns the zone as the foreground window's, so
    // `app` has to be in front.
    control::set_foreground(app);
    shown_bar("bar", {0, 1000, 1920, 1080});
    const Hwnd top = shown_bar("top", {0, 0, 1920, 40});
    make_loop()->set_hit("top", 800, 0, 320, 32, std::nullopt);
    loop->set_hit("bar", 800, 10, 320, 60, std::nullopt);
    // A round with the button up comes first, so that a press at time 0 is seen as a change. Time
    // can go back to 0 because this row's loop is new.
    round_at({0, 600}, false, 0);
    // Remembers how many lines the log already holds, so that only this row's lines are compared
    // below.
    const std::size_t lines_before = logged("shelf:").size();
    for (const Step& s : c.steps) {
      if (s.move_size == 1) control::begin_move_size(app);
      // The move ends before the round of this step, yet in the last row the zone stays shut: a
      // press that began during a window move does not count later either.
      if (s.move_size == -1) control::end_move_size(app);
      round_at(s.p, s.down, s.t);
      // The pointer at y 60 lies below the drawn area, which ends at 31 plus the margin of 4, so
      // the window would normally pass clicks through. The open zone overrides that.
      if (loop->drag_zone().state == 1) {
        EXPECT_FALSE(click_through(top)) << "the open zone takes the drop";
      }
    }
    std::vector<std::string> events;
    for (const auto& e : sent("drag-zone")) {
      EXPECT_TRUE(e.starts_with("top:"));
      events.push_back(e.substr(4));
    }
    EXPECT_EQ(events, c.events);
    auto lines = logged("shelf:");
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lines_before));
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(loop->drag_zone().state, c.state_after);
    // The row in which a window move closes the zone leaves that move running, so it is ended
    // here.
    control::end_move_size(app);
  }
}

TEST_F(Hits, TheUsersIdleSpellsComingBackAndFirstInputOfTheDayReachThePages) {
  int woken = 0;
  std::vector<WindowEventMessage> told;
  services->hooks.bar.send_window_event = [&](WindowEventMessage m, std::uint32_t) { told.push_back(m); };
  // Two callbacks share one counter, so one return of the user adds 2.
  make_loop()->neighbours.on_user_back = {[&] { ++woken; }, [&] { ++woken; }};

  round_at({10, 10});  // the first reading only learns the tick
  EXPECT_TRUE(sent("owner-input").empty());
  // With the tick count frozen, another idle value means another moment of last input, which the
  // loop takes as fresh input.
  control::set_idle_ms(5);
  round_at({10, 10});
  EXPECT_EQ(sent("owner-input"), std::vector<std::string>{"*:null"});
  control::set_idle_ms(3);
  round_at({10, 10});
  EXPECT_EQ(sent("owner-input").size(), 1u) << "one per day";
  day = 20261215;
  control::set_idle_ms(1);
  round_at({10, 10});
  EXPECT_EQ(sent("owner-input").size(), 2u);

  control::set_idle_ms(120'000);
  round_at({10, 10});
  EXPECT_EQ(sent("owner-idle"), (std::vector<std::string>{"bar:true", "top:true", "settings:true"}));
  EXPECT_TRUE(loop->idle_flag.load());
  // The time away starts at the last input, not at the round that noticed the idleness.
  EXPECT_EQ(loop->away_since.load(), unix_now - 120'000);

  // Back while the display is off: idle ends at once, the time away waits for the screen.
  unix_now += 30'000;
  display_off = true;
  control::set_idle_ms(0);
  round_at({10, 10});
  EXPECT_EQ(sent("owner-idle").size(), 6u);
  EXPECT_EQ(sent("owner-idle")[3], "bar:false");
  // Both callbacks ran once, and they did not wait for the display.
  EXPECT_EQ(woken, 2);
  EXPECT_EQ(told, std::vector<WindowEventMessage>{WindowEventMessage::windows_changed});
  EXPECT_TRUE(sent("owner-back").empty());
  day = 20261216;
  control::set_idle_ms(1);
  round_at({10, 10});
  EXPECT_EQ(sent("owner-input").size(), 2u) << "held back while the display is off";

  unix_now += 1'000;
  display_off = false;
  round_at({10, 10});
  // 120 s idle, 30 s until the input and 1 s until the display came on make 151,000 ms: the time
  // away runs until the screen is back, not until the first input.
  EXPECT_EQ(sent("owner-back"), std::vector<std::string>{"*:151000"});
  EXPECT_EQ(sent("owner-input").size(), 3u);
  round_at({10, 10});
  EXPECT_EQ(sent("owner-back").size(), 1u);
  EXPECT_EQ(woken, 2);
}

TEST_F(Hits, TheWaitFollowsThePointerTheButtonTheScreenAndTheCursorHook) {
  shown_bar("bar", {0, 1000, 1920, 1080});
  make_loop()->set_hit("bar", 800, 10, 320, 60, std::nullopt);
  // The grown hit area starts at x 796 and y 1006. From (100, 100) that is 696 across and 906
  // down; the larger counts, and 906 / 8 gives 113. From (800, 700) the distance is 306, whose
  // eighth is 38, so the minimum of 40 applies. An absent session or a dark display overrides the
  // pointer and the hook.
  struct Case {
    const char* name;
    Point p;
    bool down;
    std::uint8_t mode;
    bool away, display_off;
    std::uint32_t want;
  } cases[] = {
      {"906 px away: an eighth", {100, 100}, false, 0, false, false, 113},
      {"406 px away: an eighth", {800, 600}, false, 0, false, false, 50},
      {"306 px away: at least 40", {800, 700}, false, 0, false, false, 40},
      {"within 300 px of a bar", {900, 900}, false, 0, false, false, 16},
      {"near with the button down", {900, 900}, true, 1, false, false, 16},
      {"hook delivering, near", {900, 900}, false, 1, false, false, 1000},
      {"hook delivering, far", {100, 100}, false, 1, false, false, 5000},
      {"session away", {900, 900}, false, 1, true, false, 60000},
      {"display off", {900, 900}, false, 0, false, true, 60000},
  };
  for (const Case& c : cases) {
    loop->cursor_mode = c.mode;
    session_away = c.away;
    display_off = c.display_off;
    now += 10;  // inside the health check's interval
    EXPECT_EQ(round_at(c.p, c.down), c.want) << c.name;
  }
}

TEST_F(Hits, TheHealthCheckFallsBackToPollingAfterTwoSilentChecksAndBackWhenEventsCome) {
  make_loop()->cursor_mode = 1;
  // The first round gives the health check a pointer position to compare with; the moves after it
  // are judged 5 seconds apart.
  round_at({100, 100});
  now += 5'000;
  round_at({200, 100});  // moved, no events: one strike
  EXPECT_EQ(loop->cursor_mode.load(), 1);
  now += 5'000;
  round_at({300, 100});
  EXPECT_EQ(loop->cursor_mode.load(), 2);
  EXPECT_EQ(logged("cursor events:"),
            std::vector<std::string>{"cursor events: none while the pointer moved, the hit loop polls"});

  now += 5'000;
  round_at({300, 100});
  EXPECT_EQ(loop->cursor_mode.load(), 2) << "no events yet";
  // A single reported move is enough for the next check to go back to sleeping.
  loop->note_pointer_move();
  now += 5'000;
  round_at({400, 100});
  EXPECT_EQ(loop->cursor_mode.load(), 1);
  EXPECT_EQ(logged("cursor events:").back(), "cursor events: back, the hit loop sleeps");

  // A still pointer is no strike; a check with events between two silent ones resets the count.
  now += 5'000;
  round_at({500, 100});
  loop->note_pointer_move();
  now += 5'000;
  round_at({600, 100});
  now += 5'000;
  round_at({700, 100});
  // The round at 600 had an event before it and cleared the first strike, so the silent one at 700
  // is again a first strike. Without the reset it would be the second, and the loop would poll.
  EXPECT_EQ(loop->cursor_mode.load(), 1);
}

TEST_F(Hits, WithTheHookDeliveringPassesAreSixteenMillisecondsApartAndAMoveDuringAPassRunsAnother) {
  make_loop()->cursor_mode = 1;
  const std::uint64_t start = now;
  round_at({100, 100});
  round_at({100, 100});
  EXPECT_EQ(now - start, 16u) << "the second round waited for the rest of 16 ms";
  EXPECT_FALSE(loop->busy.load());

  int passes = 0;
  // The loop asks for the idle time in each pass, so this callback counts passes. It reports a
  // move in the first one only; reporting in each would keep asking for another pass.
  loop->neighbours.idle_ms = [&]() -> std::uint32_t {
    if (++passes == 1) loop->note_pointer_move();  // arrives while the pass runs
    return 0;
  };
  round_at({100, 100});
  EXPECT_EQ(passes, 2);

  loop->cursor_mode = 0;
  round_at({100, 100});
  // `busy` stays set between rounds while polling, whereas with the hook delivering it is cleared
  // so that a move can wake the loop.
  EXPECT_TRUE(loop->busy.load()) << "while polling the hook wakes nobody";
}

}  // namespace
}  // namespace velmoth
