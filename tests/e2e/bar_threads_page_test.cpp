// The threads that keep the bars alive, in the running program: other programs' windows change
// and the dock page hears one `windows` list per change; the pointer over the glass goes to the
// window beneath except where a page asked for clicks, and the page hears `hit-in`/`hit-out`;
// a drag from elsewhere toward the vask opens its drop zone; the shortcuts register and fall
// back when another program holds them. The desktop is driven from outside through the desk's
// control endpoint, as the user and other programs would; the pages are read over the test
// rig's debugging port. The program starts once for all of these.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "base/json.hpp"
#include "e2e/running_program.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using e2e::kWait;
using test::read_host;
using test::write_host;
using testing::HasSubstr;

// The default desk: the dock's window 520 from the top (560 high; its width, and so its left edge,
// follows the row), the vask's at 540,0 (840 x 480).
constexpr int kDockY = 520;
constexpr int kVaskX = 540, kVaskY = 0;

class BarThreadsPageTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    run = std::make_unique<e2e::RunningProgram>();
    dock = run->attach("https://velmoth.localhost/index.html", "", {e2e::kEventRecorder});
    vask = run->attach("https://velmoth.localhost/top.html", "", {e2e::kEventRecorder});
  }
  static void TearDownTestSuite() {
    dock.reset();
    vask.reset();
    run.reset();
  }
  void SetUp() override { ASSERT_TRUE(run->alive() && dock && vask) << run->failure; }

  // The page's call of `cmd`: {ok, payload}.
  static Json call(e2e::DevTools& page, const std::string& cmd, const Json& args = Json::object()) {
    return e2e::call(page, cmd, args);
  }
  static std::vector<Json> events(e2e::DevTools& page, const std::string& name, std::size_t from = 0) {
    return e2e::events(page, name, from);
  }
  static std::size_t mark(e2e::DevTools& page) { return e2e::mark(page); }
  // The dock's `hit-in` and `hit-out` events since the mark `from`, in the order they came.
  static std::vector<std::string> hit_events(std::size_t from) {
    std::vector<std::string> out;
    const auto all = dock->evaluate("window.__rigEvents.map((e) => e.name)");
    if (!all || !all->is_array()) return out;
    for (std::size_t i = from; i < all->size(); ++i) {
      const auto name = (*all)[i].get<std::string>();
      if (name == "hit-in" || name == "hit-out") out.push_back(name);
    }
    return out;
  }
  static Json desk(const Json& request) { return run->desk(request); }
  static bool within(const std::function<bool()>& done) { return e2e::within(done); }
  static std::string log() { return run->log(); }

  // The program's shown window at `x`, `y` (its top-left corner), or 0.
  static std::int64_t own_window_at(int x, int y) {
    const Json listing = desk({{"action", "windows"}});
    for (const auto& w : listing.value("windows", Json::array()))
      if (w.value("pid", 0) == static_cast<int>(run->program->pid()) && w.value("visible", false) &&
          w["rect"].value("x", -1) == x && w["rect"].value("y", -1) == y)
        return w.value("hwnd", std::int64_t{0});
    return 0;
  }
  // The desk's listing of the program's shown window where the default desk puts the dock (its
  // left edge follows the row), or null.
  static Json dock_window() {
    const Json listing = desk({{"action", "windows"}});
    for (const auto& w : listing.value("windows", Json::array()))
      if (w.value("pid", 0) == static_cast<int>(run->program->pid()) && w.value("visible", false) &&
          w["rect"].value("y", -1) == kDockY && w["rect"].value("h", -1) == 560)
        return w;
    return nullptr;
  }
  // The window a click at x, y reaches.
  static std::int64_t click_target(int x, int y) {
    return desk({{"action", "target"}, {"x", x}, {"y", y}}).value("hwnd", std::int64_t{-1});
  }

  static inline std::unique_ptr<e2e::RunningProgram> run;
  static inline std::unique_ptr<e2e::DevTools> dock;
  static inline std::unique_ptr<e2e::DevTools> vask;
};

// Whether a `windows` payload lists a window titled `title`, and whether it is minimised.
std::optional<bool> listed_minimized(const Json& payload, const std::string& title) {
  for (const auto& w : payload.value("windows", Json::array()))
    if (w.value("title", "") == title) return w.value("minimized", false);
  return std::nullopt;
}

TEST_F(BarThreadsPageTest, EachChangeOfAListedWindowReachesTheDockAsOneWindowsListAndOtherChangesAsNone) {
  const Json opened = desk({{"action", "open"},
                            {"exe", "C:\\Program Files\\Notes\\notes.exe"},
                            {"title", "Shopping list"},
                            {"rect", {{"x", 200}, {"y", 150}, {"w", 600}, {"h", 400}}}});
  ASSERT_EQ(opened.value("ok", false), true) << opened;
  const auto hwnd = opened.value("hwnd", std::int64_t{0});

  struct Step {
    const char* what;
    Json request;
    const char* title;
    std::optional<bool> minimized;  // nothing: no longer listed
  };
  const Step steps[] = {
      {"retitled",
       {{"action", "retitle"}, {"hwnd", hwnd}, {"title", "Shopping list (2)"}},
       "Shopping list (2)",
       false},
      {"minimised", {{"action", "show"}, {"hwnd", hwnd}, {"command", "minimize"}}, "Shopping list (2)", true},
      {"restored", {{"action", "show"}, {"hwnd", hwnd}, {"command", "restore"}}, "Shopping list (2)", false},
      {"closed", {{"action", "close"}, {"hwnd", hwnd}}, "Shopping list (2)", std::nullopt},
  };
  // The opening itself first.
  ASSERT_TRUE(within([] {
    const auto lists = events(*dock, "windows");
    return !lists.empty() && listed_minimized(lists.back()["payload"], "Shopping list") == false;
  })) << "the new window never reached the dock";

  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Nothing listed changes first (a window in the background moves), then the step's change:
    // exactly one list comes, and it shows the change.
    const std::size_t from = mark(*dock);
    const auto sent_at = std::chrono::system_clock::now();
    ASSERT_EQ(
        desk({{"action", "move"}, {"hwnd", hwnd}, {"rect", {{"x", 210}, {"y", 160}, {"w", 600}, {"h", 400}}}})
            .value("ok", false),
        true);
    ASSERT_EQ(desk(s.request).value("ok", false), true);
    ASSERT_TRUE(within([&] {
      const auto lists = events(*dock, "windows", from);
      return !lists.empty() && listed_minimized(lists.back()["payload"], s.title) == s.minimized;
    }));
    // A later list could only come from another change; a refresh of the same list is never sent.
    const auto lists = events(*dock, "windows", from);
    EXPECT_EQ(lists.size(), 1u);
    const auto ms = lists.front().value("at", std::int64_t{0}) -
                    std::chrono::duration_cast<std::chrono::milliseconds>(sent_at.time_since_epoch()).count();
    RecordProperty(std::string("windows_after_ms_") + s.what, static_cast<int>(ms));
  }
}

TEST_F(BarThreadsPageTest, AClickInsideAHitRectangleReachesTheBarAndOneOutsidePassesToTheWindowBeneath) {
  // A window of another program under the dock, short of the screen's height: one that covers the
  // whole screen and comes to the front is full screen, and the bars step aside for it.
  const Json beneath = desk({{"action", "open"},
                             {"exe", "C:\\Program Files\\Paint\\paint.exe"},
                             {"title", "Canvas"},
                             {"foreground", true},
                             {"rect", {{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1040}}}});
  ASSERT_EQ(beneath.value("ok", false), true);
  const auto canvas = beneath.value("hwnd", std::int64_t{0});
  // Its button widens the dock, and the page sends its own hit area when the list comes and again
  // once its window has the new size: only after both is the area asked for below the last one.
  ASSERT_TRUE(within([] {
    const auto lists = events(*dock, "windows");
    return !lists.empty() && listed_minimized(lists.back()["payload"], "Canvas").has_value();
  })) << "the new window never reached the dock";
  std::int64_t bar = 0;
  int dock_x = -1;
  ASSERT_TRUE(within([&] {
    const Json w = dock_window();
    if (w.is_null()) return false;
    dock_x = w["rect"].value("x", -1);
    bar = w.value("hwnd", std::int64_t{0});
    const Json size = Json::array({w["rect"].value("w", -1), w["rect"].value("h", -1)});
    // Two frames on, a resize the page was told of has been laid out.
    return bar != 0 && dock->evaluate(
                           "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => "
                           "done([innerWidth, innerHeight]))))") == size;
  })) << "the dock's window never came where the default desk puts it";
  // The page takes clicks in its top-left 100 x 100 only. The page sends its own area again
  // whenever its layout changes, and its window's left edge follows the row (under load, a
  // placement for the new button can still be on its way): the case's area then goes in again
  // and the pointer goes to the window's new place, until a click at its point reaches the bar.
  const Json area = {{"x", 0}, {"y", 0}, {"w", 100}, {"h", 100}, {"parts", nullptr}};
  const std::size_t from = mark(*dock);
  const auto last_hit_event = [&] {
    const auto seen = hit_events(from);
    return seen.empty() ? std::string() : seen.back();
  };
  EXPECT_TRUE(within([&] {
    const Json w = dock_window();
    if (w.is_null()) return false;
    dock_x = w["rect"].value("x", -1);
    if (call(*dock, "set_hit", area) != Json{{"ok", true}, {"payload", nullptr}}) return false;
    if (!desk({{"action", "cursor"}, {"x", dock_x + 50}, {"y", kDockY + 50}}).value("ok", false))
      return false;
    return click_target(dock_x + 50, kDockY + 50) == bar;
  })) << "inside goes to the bar";
  EXPECT_TRUE(within([&] { return last_hit_event() == "hit-in"; }));

  ASSERT_EQ(desk({{"action", "cursor"}, {"x", dock_x + 300}, {"y", kDockY + 300}}).value("ok", false), true);
  EXPECT_TRUE(within([&] { return click_target(dock_x + 300, kDockY + 300) == canvas; }))
      << "outside passes through to the window beneath";
  EXPECT_TRUE(within([&] { return last_hit_event() == "hit-out"; }));
  // Each crossing is told once: in and out take turns, beginning with in (one of each unless the
  // page's own area came between).
  const auto seen = hit_events(from);
  for (std::size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i], i % 2 == 0 ? "hit-in" : "hit-out") << "event " << i;
  (void)desk({{"action", "close"}, {"hwnd", canvas}});
}

TEST_F(BarThreadsPageTest, ADragTowardTheVaskOpensItsZoneAndReleaseOrTimeoutClosesIt) {
  // The vask takes clicks in a capsule at its top centre; its zone reaches 48 px to each side
  // and 72 px further down.
  ASSERT_EQ(call(*vask, "set_hit", {{"x", 300}, {"y", 0}, {"w", 240}, {"h", 32}, {"parts", nullptr}}),
            (Json{{"ok", true}, {"payload", nullptr}}));
  const int zone_x = kVaskX + 420, zone_y = kVaskY + 80;  // below the capsule, inside the zone

  struct Case {
    const char* how;
    const char* reason;
  };
  for (const Case& c : {Case{"release", "release"}, Case{"held too long", "timeout"}}) {
    SCOPED_TRACE(c.how);
    const std::size_t from = mark(*vask);
    // Pressed far from every bar, then moved toward the zone in steps, as a hand would (the loop
    // sees the press at its next pass, still far away), until it opens.
    ASSERT_EQ(desk({{"action", "button"}, {"x", 900}, {"y", 700}, {"down", true}}).value("ok", false), true);
    int step = 0;
    EXPECT_TRUE(within([&] {
      ++step;
      const int n = std::min(step, 20);
      (void)desk({{"action", "cursor"},
                  {"x", 900 + (zone_x - 900) * n / 20 + step % 2},
                  {"y", 700 + (zone_y - 700) * n / 20}});
      return !events(*vask, "drag-zone", from).empty();
    })) << "the zone never opened";
    EXPECT_EQ(events(*vask, "drag-zone", from).front()["payload"], true);
    if (std::string(c.reason) == "release") {
      ASSERT_EQ(
          desk({{"action", "button"}, {"x", zone_x}, {"y", zone_y}, {"down", false}}).value("ok", false),
          true);
    }
    EXPECT_TRUE(within([&] { return events(*vask, "drag-zone", from).size() == 2; }))
        << "the zone never closed";
    EXPECT_EQ(events(*vask, "drag-zone", from).back()["payload"], false);
    EXPECT_THAT(log(), HasSubstr(std::string("shelf: drag zone closed (") + c.reason + ")"));
    (void)desk({{"action", "button"}, {"x", 900}, {"y", 700}, {"down", false}});
  }
}

TEST_F(BarThreadsPageTest, TheShortcutsRegisterAndATakenOneMovesToItsFallbackOrGoesOff) {
  const auto state = [] { return call(*dock, "hotkey_state"); };
  const Json at_start = state();
  ASSERT_EQ(at_start.value("ok", false), true) << at_start;
  std::vector<std::string> got;
  for (const auto& row : at_start["payload"]) got.push_back(row.value("got", ""));
  EXPECT_EQ(got, (std::vector<std::string>{"Ctrl+Alt+B", "Ctrl+Alt+N", "Ctrl+Alt+Space"}));

  // Another program holds Ctrl+Alt+B (Ctrl 2 | Alt 1, 'B'); the shortcuts are set again.
  ASSERT_EQ(desk({{"action", "hotkey_take"}, {"modifiers", 3}, {"vk", 0x42}}).value("ok", false), true);
  const Json defaults = {{"bar", "Ctrl+Alt+B"}, {"top", "Ctrl+Alt+N"}, {"search", "Ctrl+Alt+Space"}};
  Json moved = call(*dock, "set_hotkeys", {{"hotkeys", defaults}});
  ASSERT_EQ(moved.value("ok", false), true) << moved;
  EXPECT_EQ(moved["payload"][0].value("got", ""), "Ctrl+Shift+B");
  EXPECT_EQ(moved["payload"][0].value("note", ""), "Ctrl+Alt+B is taken by another app. Using Ctrl+Shift+B.");
  EXPECT_THAT(read_host(run->machine.velmoth("notice.json")),
              HasSubstr("Ctrl+Alt+B is taken by another app. Larkspan uses Ctrl+Shift+B for this shortcut."));

  // It and both fallbacks taken: off.
  for (const int mods : {2 | 4, 1 | 4})
    ASSERT_EQ(desk({{"action", "hotkey_take"}, {"modifiers", mods}, {"vk", 0x42}}).value("ok", false), true);
  const Json off = call(*dock, "set_hotkeys", {{"hotkeys", defaults}});
  ASSERT_EQ(off.value("ok", false), true) << off;
  EXPECT_EQ(off["payload"][0]["got"], nullptr);
  EXPECT_EQ(off["payload"][0].value("note", ""),
            "Ctrl+Alt+B and its fallbacks are taken by another app. This shortcut is off.");
  EXPECT_THAT(log(), HasSubstr("hotkey bar: Ctrl+Alt+B and its fallbacks are taken by another app."));
}

}  // namespace
}  // namespace velmoth
