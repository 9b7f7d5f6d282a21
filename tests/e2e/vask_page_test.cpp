// The vask in the running program: its page (attached over the test rig's debugging port) on
// the default simulated desktop, driven from outside through the desk's control endpoint as
// the user would: the pointer over the island's hit rectangle opens it, the pointer away closes
// it, the rectangles the page sends are the ones it draws, and the `--shot` start opens and
// closes it. Desk pictures of each state are written under the build folder's e2e-pictures/.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "e2e/running_program.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using e2e::kWait;
using test::write_host;

// Records what the page tells native code about its placement and hit rectangles from now on.
constexpr const char* kRecorder = R"JS(
(() => {
  if (window.__vaskSent) return true;
  window.__vaskSent = [];
  const post = window.__velmothPost;
  window.__velmothPost = (text) => {
    try {
      const m = JSON.parse(text);
      if (m.cmd === 'set_hit' || m.cmd === 'place_top_bar') window.__vaskSent.push(m);
    } catch {}
    return post(text);
  };
  return true;
})()
)JS";

// The island as drawn: open or not, whether it is still moving, its rectangle (left, top,
// width, bottom) and the menu's when shown; and the last set_hit the page sent since recording.
constexpr const char* kDrawn = R"JS(
(() => {
  const island = document.getElementById('island');
  const r = island.getBoundingClientRect();
  const menu = document.querySelector('.vmenu');
  const m = menu && !menu.hidden ? menu.getBoundingClientRect() : null;
  const hits = (window.__vaskSent || []).filter((s) => s.cmd === 'set_hit');
  const moving = island.classList.contains('anim') || island.classList.contains('closing') ||
      document.documentElement.classList.contains('li') || island.getAnimations().length > 0;
  return {
    open: island.classList.contains('open'),
    moving,
    island: [r.left, r.top, r.width, r.bottom],
    menu: m ? [m.left, m.top, m.width, m.height] : null,
    hit: hits.length ? hits[hits.length - 1].args : null,
  };
})()
)JS";

class VaskProgram {
 public:
  explicit VaskProgram(std::vector<std::string> args) : run_({.args = std::move(args)}) {
    page_ = run_.attach("https://velmoth.localhost/top.html", "!!document.getElementById('island')");
  }

  bool ready() const { return page_ && run_.alive(); }
  Json eval(const std::string& script) { return page_->evaluate(script).value_or(Json()); }
  Json drawn() { return eval(kDrawn); }

  Json desk(const Json& request) { return run_.desk(request); }
  // The vask window's rectangle on the desk.
  Json vask_window() {
    const Json listing = desk({{"action", "windows"}});
    for (const auto& w : listing["windows"])
      if (w.value("title", "") == "Velmoth top" && w.value("visible", false)) return w["rect"];
    return nullptr;
  }
  bool cursor(int x, int y) { return desk({{"action", "cursor"}, {"x", x}, {"y", y}})["ok"] == true; }
  // The desk's picture of the screen, kept under the build folder for people to look at.
  Json picture(const std::string& name) { return run_.picture(name); }
  // The island settled (no transition running) in the state `open`.
  Json settled(bool open) {
    Json last;
    rig::wait_until(
        [&] {
          last = drawn();
          return last.is_object() && last["open"] == open && last["moving"] == false;
        },
        kWait, 50ms);
    return last;
  }

 private:
  e2e::RunningProgram run_;
  std::unique_ptr<e2e::DevTools> page_;
};

// The island's hit rectangle as set_hit has it: the island from the top edge of the window down
// to its bottom (the capsule's gap included).
Json island_hit(const Json& drawn) {
  const Json& r = drawn["island"];
  return {{"x", r[0]}, {"y", 0}, {"w", r[2]}, {"h", r[3]}};
}

class VaskPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vask = std::make_unique<VaskProgram>(std::vector<std::string>{});
    ASSERT_TRUE(vask->ready()) << "the vask's page never came up";
    ASSERT_EQ(vask->eval(kRecorder), Json(true));
  }
  void TearDown() override { vask.reset(); }

  // The screen point at the middle of the settled island (window rectangle plus its place).
  std::pair<int, int> island_middle() {
    const Json d = vask->settled(vask->drawn()["open"] == true);
    // Placed: 840 wide at the top of the screen.
    Json window;
    rig::wait_until(
        [&] {
          window = vask->vask_window();
          return window.is_object() && window["y"] == 0 && window["w"] == 840;
        },
        kWait, 50ms);
    if (!window.is_object() || !d.is_object()) return {-1, -1};
    const double x =
        window["x"].get<double>() + d["island"][0].get<double>() + d["island"][2].get<double>() / 2;
    const double y = window["y"].get<double>() + d["island"][3].get<double>() / 2;
    return {static_cast<int>(x), static_cast<int>(y)};
  }

  std::unique_ptr<VaskProgram> vask;
};

TEST_F(VaskPageTest, ThePointerOverTheHitRectangleOpensTheVaskAndMovingAwayClosesIt) {
  const auto [x, y] = island_middle();
  const Json closed = vask->drawn();
  ASSERT_EQ(closed["open"], false) << closed;
  EXPECT_EQ(vask->picture("vask-closed.png")["ok"], true);

  ASSERT_GT(x, 0) << vask->vask_window();
  ASSERT_TRUE(vask->cursor(x, y));
  const Json open = vask->settled(true);
  ASSERT_EQ(open["open"], true) << "the pointer over the capsule at " << x << "," << y << ": " << open;
  EXPECT_EQ(open["island"][2], 560) << open;
  EXPECT_EQ(vask->picture("vask-open.png")["ok"], true);

  ASSERT_TRUE(vask->cursor(960, 700));
  const Json away = vask->settled(false);
  EXPECT_EQ(away["open"], false) << away;
}

TEST_F(VaskPageTest, TheHitRectanglesSentAreTheDrawnIslandAndMenu) {
  // Opened and closed again, the page tells its rectangles anew each time.
  const auto [x, y] = island_middle();
  ASSERT_TRUE(vask->cursor(x, y));
  Json open = vask->settled(true);
  ASSERT_EQ(open["open"], true) << open;
  EXPECT_EQ(open["hit"], island_hit(open)) << open;

  ASSERT_TRUE(vask->cursor(960, 700));
  Json closed = vask->settled(false);
  ASSERT_EQ(closed["open"], false) << closed;
  EXPECT_EQ(closed["hit"], island_hit(closed)) << closed;
  EXPECT_EQ(closed["island"][3], 38) << "the capsule: 32 high, 6 below the screen edge";

  // The menu pops out under the capsule: it becomes a part beside the island's.
  ASSERT_EQ(vask->eval("document.querySelector('.tab').dispatchEvent(new MouseEvent('contextmenu', "
                       "{bubbles: true, cancelable: true})), true"),
            Json(true));
  Json with_menu;
  ASSERT_TRUE(rig::wait_until(
      [&] {
        with_menu = vask->drawn();
        return with_menu["menu"].is_array() && with_menu["hit"].contains("parts");
      },
      kWait, 50ms))
      << with_menu;
  const Json& parts = with_menu["hit"]["parts"];
  ASSERT_EQ(parts.size(), 2u) << with_menu;
  const Json island = island_hit(with_menu);
  EXPECT_EQ(parts[0], Json::array({island["x"], 0, island["w"], island["h"]})) << with_menu;
  EXPECT_EQ(parts[1], with_menu["menu"]) << with_menu;
}

// `--shot`: nine seconds after the start the vask opens, and closes again 21 seconds later.
TEST(VaskShotTest, TheShotStartOpensTheVaskAndClosesItAgain) {
  VaskProgram vask({"--shot"});
  ASSERT_TRUE(vask.ready()) << "the vask's page never came up";
  const Json open = vask.settled(true);
  ASSERT_EQ(open["open"], true) << open;
  EXPECT_EQ(vask.picture("vask-shot.png")["ok"], true);
  const Json closed = vask.settled(false);
  EXPECT_EQ(closed["open"], false) << closed;
}

}  // namespace
}  // namespace velmoth
