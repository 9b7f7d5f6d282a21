// The designer page in the running program, on the simulated desktop's default scenario: the
// settings window opened at the designer (open_workshop) carries workshop.html as its page,
// with the real dock and vask pages in its preview frames. A look code copied from one designer
// and applied in a fresh one gives the same look; changing the dock size and pressing Done
// saves the size and the dock template only. The desk picture of the dock step is written to
// the build folder's e2e-pictures/workshop-dock.png for people to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/json.hpp"
#include "e2e/running_program.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using e2e::kWait;

constexpr const char* kDesigner = "https://velmoth.localhost/workshop.html#dock";

// Beside the designer's own bridge: the commands it sends from now on, and small helpers that
// act as the user would (clicks on buttons found by their text, typing into a field).
constexpr const char* kDesignerClient = R"JS(
(() => {
  if (window.__sent) return true;
  window.__sent = [];
  const post = window.__velmothPost;
  window.__velmothPost = (text) => {
    try { window.__sent.push(JSON.parse(text)); } catch {}
    return post(text);
  };
  const buttons = (scope) => [...(scope ? document.querySelectorAll(scope) : [document])]
    .flatMap((s) => [...s.querySelectorAll('button')]);
  window.__click = (text, scope) => {
    const b = buttons(scope).find((b) => b.textContent.trim() === text && !b.disabled);
    if (!b) return false;
    b.click();
    return true;
  };
  window.__type = (selector, text) => {
    const input = document.querySelector(selector);
    if (!input) return false;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  };
  window.__toast = () => document.querySelector('.ws-toast span')?.textContent ?? '';
  window.__myCode = () => document.querySelector('.ws-code[readonly]')?.value ?? '';
  return true;
})()
)JS";

// The designer is up: its tray shows the dock step, and the dock preview has drawn its buttons.
constexpr const char* kDesignerUp = R"JS(
(() => {
  if (!document.querySelector('.ds')) return false;
  const frame = document.querySelector('iframe[title="Dock preview"]');
  const doc = frame && frame.contentDocument;
  return !!doc && doc.querySelectorAll('.row button.app').length > 0;
})()
)JS";

// The program with the settings window opened at the designer (open_workshop), whose page is
// then the designer itself. The settings window has a browser of its own (the rig's second port).
class RunningDesigner {
 public:
  RunningDesigner() {
    if (!run.failure.empty()) return;
    dock = run.attach("https://velmoth.localhost/index.html", "!!document.querySelector('.row button.app')");
    if (!dock) return;
    if (e2e::call(*dock, "open_workshop")["ok"] != true) {
      run.failure = "open_workshop failed";
      return;
    }
    if (!settings.attach("https://velmoth.localhost/settings.html#workshop")) {
      run.failure = "the settings window never came up";
      return;
    }
    (void)settings.evaluate("location.replace('/workshop.html#dock'), true");
    if (!designer.attach(kDesigner)) {
      run.failure = "the designer's page never came up";
      return;
    }
    if (!ready()) {
      run.failure = "the designer never drew its dock step";
      return;
    }
    shown = e2e::call(designer, "settings_ready");  // the window shows
  }

  // Up, with the test's helpers in the page (again after a reload).
  bool ready() {
    return rig::wait_until([&] { return eval(kDesignerUp) == true; }, kWait, 100ms) &&
           eval(e2e::kPageClient) == true && eval(kDesignerClient) == true;
  }
  // A fresh designer: the page loaded again (what was not saved is gone).
  bool reload() {
    (void)eval("location.reload(), true");
    // The old page answers until the new one replaces it: wait for it to lose the helpers.
    rig::wait_until([&] { return eval("!!window.__sent") != true; }, kWait, 50ms);
    return ready();
  }

  Json eval(const std::string& script) { return designer.evaluate(script).value_or(Json("no answer")); }
  bool click(const std::string& text, const std::string& scope = "") {
    return eval("window.__click(" + dump_json(Json(text)) + ", " +
                (scope.empty() ? "null" : dump_json(Json(scope))) + ")") == true;
  }
  // Opens the look-code menu (the More button has only an icon).
  bool open_more() {
    if (eval("!!document.querySelector('.ws-menu')") == true) return true;
    (void)eval("document.querySelector('button[aria-label=More]').click(), true");
    return rig::wait_until([&] { return eval("!!document.querySelector('.ws-menu')") == true; }, kWait, 50ms);
  }
  bool toast_is(const std::string& text) {
    return rig::wait_until([&] { return eval("window.__toast()") == Json(text); }, kWait, 50ms);
  }
  Json desk(const Json& request) { return run.desk(request); }
  Json stored_config() {
    std::ifstream in(run.machine.velmoth("config.json"));
    std::stringstream text;
    text << in.rdbuf();
    return parse_json(text.str()).value_or(Json());
  }

  e2e::RunningProgram run;
  std::unique_ptr<e2e::DevTools> dock;
  e2e::DevTools settings{e2e::kSettingsRigPort}, designer{e2e::kSettingsRigPort};
  Json shown;
};

// Starting the program and its browsers is the expensive part: one start serves every case,
// each in a fresh designer (the page loaded again).
class WorkshopPageTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { ws = std::make_unique<RunningDesigner>(); }
  static void TearDownTestSuite() { ws.reset(); }
  void SetUp() override {
    ASSERT_TRUE(ws->run.failure.empty()) << ws->run.failure;
    ASSERT_TRUE(ws->run.alive()) << "the program went away";
    ASSERT_TRUE(ws->reload()) << "the designer did not come back";
  }
  static inline std::unique_ptr<RunningDesigner> ws;
};

TEST_F(WorkshopPageTest, TheDockStepShowsTheRealDockOverTheWallpaper) {
  // The wallpaper faded in and the camera settled on the dock drawn in the frame.
  const std::string settled = R"JS(
(() => {
  const wall = document.querySelector('.ws-wall');
  const layer = document.querySelector('.ws-layer');
  const frame = document.querySelector('iframe[title="Dock preview"]');
  if (!wall || !wall.hasAttribute('data-shown') || !frame.hasAttribute('data-shown')) return false;
  if (layer.getAnimations().length > 0) return false;
  const p = document.querySelector('.ws-preview').getBoundingClientRect();
  const row = frame.contentDocument.querySelector('.row').getBoundingClientRect();
  const f = frame.getBoundingClientRect();
  const k = f.width / frame.clientWidth;
  const left = f.left + row.left * k, right = f.left + row.right * k, bottom = f.top + row.bottom * k;
  return left >= p.left && right <= p.right && bottom <= p.bottom && bottom > p.top;
})()
)JS";
  EXPECT_TRUE(rig::wait_until([&] { return ws->eval(settled) == true; }, kWait, 100ms))
      << "the dock is not inside the preview over the wallpaper";
  // The preview frame shows the pinned apps of the configuration the designer read.
  const Json pinned = ws->eval(
      "document.querySelector('iframe[title=\"Dock preview\"]').contentDocument"
      ".querySelectorAll('.row button.app[data-key^=\"main:\"]').length");
  EXPECT_GT(pinned.get<int>(), 0);
  // Shown once the settings window is visible.
  ASSERT_TRUE(rig::wait_until(
      [&] {
        const Json listing = ws->desk({{"action", "windows"}});
        for (const auto& w : listing["windows"])
          if (w.value("title", "") == "Larkspan settings" && w.value("visible", false)) return true;
        return false;
      },
      kWait, 100ms))
      << ws->shown << ws->desk({{"action", "windows"}});
  const Json picture = ws->run.picture("workshop-dock.png");
  EXPECT_EQ(picture["ok"], true) << picture;
}

TEST_F(WorkshopPageTest, ALookCodeCopiedFromOneDesignerGivesTheSameLookInAFreshOne) {
  // A look unlike the stored one: glass, large, tiles, media template.
  ASSERT_TRUE(ws->click("Appearance", ".ds-seg"));
  for (const char* option : {"Glass", "Large", "Tile", "Apps + media"}) {
    SCOPED_TRACE(option);
    EXPECT_TRUE(ws->click(option, ".ds-options"));
  }
  ASSERT_TRUE(ws->open_more());
  ASSERT_TRUE(ws->click("Copy my look code", ".ws-menu"));
  const Json code = ws->eval("window.__myCode()");
  ASSERT_TRUE(code.is_string() && code.get<std::string>().starts_with("velmoth1:")) << code;
  EXPECT_TRUE(rig::wait_until(
      [&] {
        const Json t = ws->eval("window.__toast()");
        return t == "Copied. It holds the look in the preview." || t == "Could not copy.";
      },
      kWait, 50ms));

  ASSERT_TRUE(ws->reload());
  ASSERT_TRUE(ws->open_more());
  EXPECT_NE(ws->eval("window.__myCode()"), code) << "the fresh designer already had that look";

  struct Case {
    std::string pasted;
    std::string toast;
  };
  const Case cases[] = {
      {"velmoth1:e30", "That is not a Larkspan look code."},
      {code.get<std::string>(), "Look code applied. Press Done to keep it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pasted);
    ASSERT_TRUE(ws->open_more());
    ASSERT_EQ(ws->eval("window.__type('.ws-menu-field input', " + dump_json(Json(c.pasted)) + ")"), true);
    ASSERT_TRUE(ws->click("Apply", ".ws-menu"));
    EXPECT_TRUE(ws->toast_is(c.toast)) << ws->eval("window.__toast()");
  }
  ASSERT_TRUE(ws->open_more());
  EXPECT_EQ(ws->eval("window.__myCode()"), code);
}

TEST_F(WorkshopPageTest, ChangingTheDockSizeAndPressingDoneSavesSizeAndTemplateOnly) {
  ASSERT_TRUE(ws->click("Appearance", ".ds-seg"));
  const Json before = ws->stored_config();
  const bool small_now = before.is_object() && before.value("size", std::string("m")) == "s";
  const std::string size = small_now ? "Large" : "Small";
  const std::string stored_size = size == "Large" ? "l" : "s";
  ASSERT_TRUE(ws->click(size, ".ds-options"));
  ASSERT_TRUE(ws->click("Done", ".ws-actions"));
  const std::string saves = "window.__sent.filter((m) => m.cmd === 'set_prefs' || m.cmd === 'set_top_bar')";
  ASSERT_TRUE(rig::wait_until([&] { return ws->eval(saves).size() == 1; }, kWait, 50ms)) << ws->eval(saves);
  const Json sent = ws->eval(saves)[0];
  EXPECT_EQ(sent["cmd"], "set_prefs");
  const Json& prefs = sent["args"]["prefs"];
  ASSERT_TRUE(prefs.is_object()) << sent;
  EXPECT_EQ(prefs.size(), 2u) << prefs;
  EXPECT_EQ(prefs["size"], stored_size);
  EXPECT_TRUE(prefs.contains("dockTemplate")) << prefs;
  EXPECT_TRUE(ws->toast_is("The dock and the vask now show this design."));
  EXPECT_TRUE(rig::wait_until(
      [&] {
        const Json stored = ws->stored_config();
        return stored.is_object() && stored.value("size", std::string()) == stored_size;
      },
      kWait, 50ms));
}

}  // namespace
}  // namespace velmoth
