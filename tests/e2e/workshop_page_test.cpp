// The designer page in the running program, on the simulated desktop's default scenario: the
// settings window opened at the designer (open_workshop) carries workshop.html as its page,
// with the real dock and vask pages in its preview frames. A look code copied from one designer
// and applied in a fresh one gives the same look; changing the dock size and pressing Done
// saves the size and the dock template only. On a first run, with the desk's clicks only, the
// designer is opened from the setup, the dock's menu and the settings tab in turn, and the Timer
// widget it switches reaches the dock and config.json. Desk pictures (workshop-dock.png,
// designer-timer-from-setup.png, designer-timer-from-settings.png) are written to the build
// folder's e2e-pictures/ for people to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "base/json.hpp"
#include "e2e/running_program.hpp"
#include "e2e/user_hand.hpp"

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
  // The key hint over the preview leaves the drawn dock (its running-app marks) uncovered.
  const Json over_dock = ws->eval(R"JS(
(() => {
  const keys = document.querySelector('.ws-keys');
  if (!keys) return 'no key hint';
  const frame = document.querySelector('iframe[title="Dock preview"]');
  const row = frame.contentDocument.querySelector('.row').getBoundingClientRect();
  const f = frame.getBoundingClientRect();
  const k = f.width / frame.clientWidth;
  const h = keys.getBoundingClientRect();
  const apart = h.right <= f.left + row.left * k || h.left >= f.left + row.right * k ||
    h.bottom <= f.top + row.top * k || h.top >= f.top + row.bottom * k;
  return apart ? true : [h.left, h.top, h.right, h.bottom, f.left + row.left * k, f.top + row.top * k];
})()
)JS");
  EXPECT_EQ(over_dock, Json(true)) << "the key hint covers the dock";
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

// The vask step: each small picture of a built-in layout's pieces stays inside its card, and the
// texts over the preview leave the vask clear.
TEST_F(WorkshopPageTest, EachLayoutsPictureStaysInsideItsCard) {
  ASSERT_EQ(ws->eval("document.getElementById('step-topbar').click(), true"), Json(true));
  const std::string cards =
      "[...document.querySelectorAll('[role=radiogroup][aria-label=\"Start from\"] [role=radio]')]";
  ASSERT_TRUE(rig::wait_until([&] { return ws->eval(cards + ".length >= 6") == true; }, kWait, 100ms));
  const Json outside = ws->eval(cards + R"JS(.flatMap((c) => {
  const card = c.getBoundingClientRect(), pic = c.querySelector('[aria-hidden=true]').getBoundingClientRect();
  return pic.left >= card.left && pic.right <= card.right && pic.width > 0 ? [] : [c.textContent];
}))JS");
  EXPECT_EQ(outside, Json::array()) << "pictures past their card";
  // The camera shows the vask at the preview's top: the texts over the preview leave it uncovered.
  const Json covering = ws->eval(R"JS(
(() => {
  const frame = document.querySelector('iframe[title="Vask preview"]');
  const found = frame?.contentDocument?.getElementById('island');
  if (!found) return 'no vask in the preview';
  const island = found.getBoundingClientRect();
  const f = frame.getBoundingClientRect();
  const k = f.width / frame.clientWidth;
  const v = {l: f.left + island.left * k, t: f.top + island.top * k, r: f.left + island.right * k,
             b: f.top + island.bottom * k};
  return [...document.querySelectorAll('.ws-over > *')].filter((e) => {
    const h = e.getBoundingClientRect();
    return h.width > 0 && !(h.right <= v.l || h.left >= v.r || h.bottom <= v.t || h.top >= v.b);
  }).map((e) => e.className);
})()
)JS");
  EXPECT_EQ(covering, Json::array()) << "texts over the vask";
  EXPECT_EQ(ws->run.picture("workshop-vask-layouts.png")["ok"], true);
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

// The text the machine's clipboard holds (CF_UNICODETEXT), or null.
Json desk_clipboard_text(RunningDesigner& ws) {
  for (const auto& f : ws.desk({{"action", "clipboard"}}).value("formats", Json::array()))
    if (f.value("name", "") == "CF_UNICODETEXT") return f.value("text", Json());
  return nullptr;
}

// The designer's clipboard is the machine's: "Copy my look code" puts the code there for other
// programs, and a code another program copied is what Ctrl+V pastes into the friend's field
// (not the designer's own earlier copy).
TEST_F(WorkshopPageTest, TheLookCodeGoesThroughTheMachinesClipboard) {
  ASSERT_TRUE(ws->open_more());
  const Json mine = ws->eval("window.__myCode()");
  ASSERT_TRUE(mine.is_string() && mine.get<std::string>().starts_with("velmoth1:")) << mine;
  ASSERT_TRUE(ws->click("Copy my look code", ".ws-menu"));
  EXPECT_TRUE(ws->toast_is("Copied. It holds the look in the preview.")) << ws->eval("window.__toast()");
  EXPECT_TRUE(rig::wait_until([&] { return desk_clipboard_text(*ws) == mine; }, kWait, 50ms))
      << ws->desk({{"action", "clipboard"}});

  // A friend's look (paper, large, square icons, media) copied in another program, pasted with
  // the keyboard.
  const std::string friends =
      "velmoth1:eyJzdHlsZSI6InBhcGVyIiwic2l6ZSI6ImwiLCJhY2NlbnQiOiJ3YWxscGFwZXIiLCJpY29ucyI6InNxdWFyZSIsInRlb"
      "XBsYXRlIjoibWVkaWEiLCJhY3J5bGljIjpmYWxzZX0";
  ASSERT_NE(Json(friends), mine);
  const Json window = ws->run.desk_window("Larkspan settings");
  ASSERT_TRUE(window.is_object());
  ASSERT_EQ(ws->desk({{"action", "copy_text"}, {"text", friends}})["ok"], true);
  ASSERT_EQ(ws->desk({{"action", "focus"}, {"hwnd", window["hwnd"]}})["ok"], true);
  const std::string field = "document.querySelector('.ws-menu-field input')";
  ASSERT_EQ(ws->eval(field + ".focus(), document.activeElement === " + field), true);
  e2e::Hand hand(ws->run);
  ASSERT_EQ(hand.key("v", {"ctrl"})["ok"], true);
  EXPECT_TRUE(rig::wait_until([&] { return ws->eval(field + ".value") == Json(friends); }, kWait, 50ms))
      << ws->eval(field + ".value");
  ASSERT_TRUE(ws->click("Apply", ".ws-menu"));
  EXPECT_TRUE(ws->toast_is("Look code applied. Press Done to keep it.")) << ws->eval("window.__toast()");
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

// The designer as a user reaches it, with the desk's clicks only: from the first run's setup
// ("Open the Workshop"), from the dock's menu ("Open Workshop…") and from the settings tab
// ("Design your bar"). Each time the Timer widget is switched in the designer's Widgets segment
// and Done is pressed: the dock draws the widget (or no longer does) and config.json says so.
class DesignerByHand {
 public:
  DesignerByHand() : run({.first_run = true}), hand(run) {}

  // The screen point of an element of the designer framed in the settings page: `find` is an
  // expression of `doc`, the designer's document.
  std::optional<std::pair<int, int>> in_designer(const std::string& find) {
    const Json window = run.desk_window("Larkspan settings");
    return e2e::aim(
        settings, window,
        "(() => { const f = document.querySelector('iframe[title=\"Design your bar\"]');"
        " const doc = f && f.contentDocument; if (!doc) return null; const e = (" +
            find +
            ");"
            " if (!e) return null; const o = f.getBoundingClientRect(), r = e.getBoundingClientRect();"
            " return { getBoundingClientRect: () => ({ x: o.x + r.x, y: o.y + r.y, width: r.width,"
            " height: r.height }) }; })()");
  }
  bool click_in_designer(const std::string& find) {
    std::optional<std::pair<int, int>> at;
    if (!e2e::within([&] { return (at = in_designer(find)).has_value(); })) return false;
    return hand.click(at->first, at->second).value("ok", false);
  }
  static std::string button(const std::string& scope, const std::string& text) {
    return "[...doc.querySelectorAll('" + scope + " button')].find((b) => b.textContent.trim().startsWith(" +
           dump_json(Json(text)) + "))";
  }
  // The designer drew its dock step with the dock in its preview.
  bool designer_up() {
    return e2e::within([&] {
      return settings.evaluate(
                 "(() => { const f = document.querySelector('iframe[title=\"Design your bar\"]');"
                 " const doc = f && f.contentDocument; const p = doc && "
                 "doc.querySelector('iframe[title=\"Dock "
                 "preview\"]'); return !!doc && !!doc.querySelector('.ds') && !!p && !!p.contentDocument &&"
                 " p.contentDocument.querySelectorAll('.row button.app').length > 0; })()") == Json(true);
    });
  }
  // Widgets, then the Timer widget, then Done.
  bool switch_timer() {
    return click_in_designer(button(".ds-seg", "Widgets")) &&
           click_in_designer(button(".ds-widgets", "Timer")) && click_in_designer(button("", "Done"));
  }
  bool timer_stored() {
    const Json cfg = parse_json(test::read_host(run.machine.velmoth("config.json"))).value_or(Json());
    const Json extra = cfg.value("dockExtra", Json::array());
    return std::find(extra.begin(), extra.end(), Json("timer")) != extra.end();
  }
  bool dock_draws_timer() {
    return dock->evaluate("!!document.querySelector('.row .widget.timer')") == Json(true);
  }

  e2e::RunningProgram run;
  e2e::Hand hand;
  std::unique_ptr<e2e::DevTools> dock;
  e2e::DevTools settings{e2e::kSettingsRigPort};
};

TEST(DesignerByHandTest, TheTimerWidgetIsAddedFromEachWayInAndTheDockDrawsIt) {
  DesignerByHand ws;
  ASSERT_TRUE(ws.run.failure.empty()) << ws.run.failure;
  // The setup: "Get started", then "Open the Workshop".
  auto setup =
      ws.run.attach("https://velmoth.localhost/setup.html#", "!!document.querySelector('[data-primary]')");
  ASSERT_TRUE(setup) << ws.run.failure;
  const auto press_primary = [&](const std::string& text) {
    std::optional<std::pair<int, int>> at;
    const bool found = e2e::within([&] {
      if (setup->evaluate("document.querySelector('[data-primary]')?.textContent.trim()") != Json(text))
        return false;
      at = e2e::aim(*setup, ws.run.desk_window("Larkspan setup"), "document.querySelector('[data-primary]')");
      return at.has_value();
    });
    return found && ws.hand.click(at->first, at->second).value("ok", false);
  };
  ASSERT_TRUE(press_primary("Get started"));
  ASSERT_TRUE(press_primary("Open the Workshop"));
  ws.dock =
      ws.run.attach("https://velmoth.localhost/index.html", "!!document.querySelector('.row button.app')");
  ASSERT_TRUE(ws.dock) << ws.run.failure;
  ASSERT_TRUE(ws.settings.attach("https://velmoth.localhost/settings.html#workshop")) << ws.run.log();
  ASSERT_TRUE(ws.designer_up()) << "the designer never drew its dock step from the setup";
  ASSERT_TRUE(ws.switch_timer());
  EXPECT_TRUE(e2e::within([&] { return ws.timer_stored() && ws.dock_draws_timer(); }))
      << test::read_host(ws.run.machine.velmoth("config.json"));
  EXPECT_EQ(ws.run.picture("designer-timer-from-setup.png")["ok"], true);

  // The dock's menu (a native one): a right click in the row's padding at its left end (its corners are
  // round), then "Open Workshop…"; the Timer goes.
  const Json dock_window = ws.run.desk_window("Velmoth");
  const auto edge = e2e::aim(*ws.dock, dock_window,
                             "(() => { const r = document.querySelector('.row').getBoundingClientRect();"
                             " return { getBoundingClientRect: () => ({ x: r.x + 2, y: r.y + r.height / 2 - "
                             "1, width: 2, height: 2 }) };"
                             " })()");
  ASSERT_TRUE(edge);
  const Json right = ws.hand.click(edge->first, edge->second, "right");
  Json item;
  ASSERT_TRUE(e2e::within([&] {
    const Json menu = ws.run.desk({{"action", "menu"}}).value("menu", Json());
    if (!menu.is_object()) return false;
    // The items' texts, and where each is drawn (by its index) on the menu's first level.
    const Json& texts = menu["items"];
    for (std::size_t i = 0; i < texts.size(); ++i)
      if (texts[i].value("text", std::string()) == "Open Workshop…") item = menu["levels"][0]["items"][i];
    return item.is_object();
  })) << "the dock's menu has no Open Workshop…: "
      << right << ws.run.desk({{"action", "menu"}});
  (void)ws.hand.click(item["x"].get<int>() + item["w"].get<int>() / 2,
                      item["y"].get<int>() + item["h"].get<int>() / 2);
  ASSERT_TRUE(ws.designer_up()) << "the designer never drew its dock step from the dock's menu";
  ASSERT_TRUE(ws.switch_timer());
  EXPECT_TRUE(e2e::within([&] { return !ws.timer_stored() && !ws.dock_draws_timer(); }));

  // The settings tab "Design your bar": the Timer comes back.
  std::optional<std::pair<int, int>> tab;
  ASSERT_TRUE(e2e::within([&] {
    tab = e2e::aim(ws.settings, ws.run.desk_window("Larkspan settings"),
                   "document.getElementById('tab-design')");
    return tab.has_value() &&
           ws.settings.evaluate("!document.querySelector('#pane[aria-labelledby=tab-design]')") == Json(true);
  })) << "the settings page did not go back from the designer";
  (void)ws.hand.click(tab->first, tab->second);
  ASSERT_TRUE(ws.designer_up()) << "the designer never drew its dock step from the settings tab";
  ASSERT_TRUE(ws.switch_timer());
  EXPECT_TRUE(e2e::within([&] { return ws.timer_stored() && ws.dock_draws_timer(); }));
  EXPECT_EQ(ws.run.picture("designer-timer-from-settings.png")["ok"], true);
}

}  // namespace
}  // namespace velmoth
