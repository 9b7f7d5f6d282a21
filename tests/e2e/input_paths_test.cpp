// The user's pointer and keys reaching the running program's pages through the simulated desk,
// as Windows would route them: one first run for the whole file, its setup skipped by a click on
// "Skip setup", then the dock and vask used by pointer and keyboard only (hover, clicks, a right
// click's menu, the Start button's native menu used with the keys and the pointer, a search typed into the
// apps panel, a file dragged in from an Explorer window), and the routing rules themselves: click-through
// parts of the bars and WS_EX_TRANSPARENT windows let a click pass to the window beneath, and input resets
// the idle time the program sees. Pages are only read here (where an element is, what it shows); every action
// goes through the desk. Desk pictures go to the build folder's e2e-pictures/ (input-*.png).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "e2e/running_program.hpp"
#include "e2e/user_hand.hpp"

namespace velmoth {
namespace {

using e2e::aim;
using e2e::within;

constexpr const char* kSetupUrl = "https://velmoth.localhost/setup.html#";
constexpr const char* kDockUrl = "https://velmoth.localhost/index.html";
constexpr const char* kVaskUrl = "https://velmoth.localhost/top.html";

// The dock's app button whose windows include `hwnd` (a script answering the element).
std::string button_of(std::int64_t hwnd) {
  return "[...document.querySelectorAll('.row button.app')].find((b) => (b.dataset.hwnds || '')"
         ".split(',').includes('" +
         std::to_string(hwnd) + "'))";
}

class InputPathsTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    run = std::make_unique<e2e::RunningProgram>(e2e::RunningProgram::Options{.first_run = true});
    hand = std::make_unique<e2e::Hand>(*run);
    auto setup = run->attach(kSetupUrl, "!!document.querySelector('[data-primary]')");
    if (!setup) return;
    const Json window = run->desk_window("Larkspan setup");
    const std::string skip =
        "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Skip setup')";
    // Aimed once the step's slide-in has settled (the button stays where it was drawn).
    std::optional<std::pair<int, int>> at, before;
    (void)within([&] {
      before = std::exchange(at, aim(*setup, window, skip));
      return at && before == at;
    });
    if (!at) {
      run->failure = "no \"Skip setup\" button to aim at";
      return;
    }
    skip_click = hand->click(at->first, at->second);
    // The row is centred: it is ready once the scenario's two tray icons have come in too, so
    // that no button moves from under a pointer aimed at it.
    dock = run->attach(kDockUrl,
                       "document.querySelectorAll('.row button.app').length > 1 && "
                       "document.querySelectorAll('.row .trayicon').length >= 2 && "
                       "!document.documentElement.classList.contains('li')",
                       {e2e::kEventRecorder});
    if (dock) vask = run->attach(kVaskUrl, "!!document.getElementById('island')", {e2e::kEventRecorder});
  }
  static void TearDownTestSuite() {
    vask.reset();
    dock.reset();
    hand.reset();
    run.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(run->failure.empty()) << run->failure << "\n" << run->log();
    ASSERT_TRUE(run->alive()) << "the program went away";
    ASSERT_TRUE(dock && vask) << "the bars never came up after \"Skip setup\": " << skip_click;
  }

  static Json windows() { return run->desk({{"action", "windows"}}); }
  static Json dock_window() { return run->desk_window("Velmoth"); }
  static Json vask_window() { return run->desk_window("Velmoth top"); }
  static bool vask_open() {
    return vask->evaluate(
               "(() => { const i = document.getElementById('island'); return i.classList.contains('open')"
               " && !i.classList.contains('anim') && !i.classList.contains('closing')"
               " && i.getAnimations().length === 0; })()") == Json(true);
  }
  static bool vask_closed() {
    return vask->evaluate(
               "(() => { const i = document.getElementById('island'); return !i.classList.contains('open')"
               " && i.getAnimations().length === 0; })()") == Json(true);
  }
  // Rests the pointer on a point the way a hand comes to it, until the window `hwnd` takes
  // clicks there (the bars' hit rectangles follow the pointer).
  static bool hover(int x, int y, std::int64_t hwnd) {
    if (hand->move(x, y).value("ok", false) != true) return false;
    if (!within([&] { return hand->target(x, y) == hwnd; })) return false;
    // The first move went through while the window still let the pointer pass; a hand resting
    // there moves a little again, and this one reaches it.
    return hand->move(x, y).value("hwnd", std::int64_t{0}) == hwnd;
  }
  // A place on the screen away from the bars, over the desktop.
  static void away() { (void)hand->move(960, 600); }

  static inline std::unique_ptr<e2e::RunningProgram> run;
  static inline std::unique_ptr<e2e::Hand> hand;
  static inline std::unique_ptr<e2e::DevTools> dock;
  static inline std::unique_ptr<e2e::DevTools> vask;
  static inline Json skip_click;
};

TEST_F(InputPathsTest, AClickOnSkipSetupClosesTheSetupAndTheBarsComeUp) {
  EXPECT_EQ(skip_click["ok"], true) << skip_click;
  EXPECT_EQ(skip_click["title"], "Larkspan setup") << skip_click;
  EXPECT_TRUE(within([] { return run->desk_window("Larkspan setup").is_null(); }))
      << "the setup window stayed: " << windows();
  ASSERT_TRUE(within([] {
    return dock_window().value("visible", false) && vask_window().value("visible", false);
  })) << windows();
  EXPECT_EQ(run->picture("input-after-skip.png")["ok"], true);
}

TEST_F(InputPathsTest, ThePointerOverTheVaskOpensItAndMovingAwayClosesIt) {
  away();
  ASSERT_TRUE(within(vask_closed));
  EXPECT_EQ(run->picture("input-vask-closed.png")["ok"], true);
  const Json window = vask_window();
  const auto at = aim(*vask, window, "document.getElementById('island')");
  ASSERT_TRUE(at) << window;

  // The capsule's window lets the pointer through until it is over the capsule: the first move
  // lands beneath it, and from then on the vask takes the pointer.
  ASSERT_EQ(hand->move(at->first, at->second)["ok"], true);
  ASSERT_TRUE(within(vask_open)) << "the vask did not open under the pointer at " << at->first << ","
                                 << at->second;
  EXPECT_EQ(hand->move(at->first + 1, at->second)["hwnd"], window["hwnd"]);
  EXPECT_EQ(run->picture("input-vask-open.png")["ok"], true);

  away();
  EXPECT_TRUE(within(vask_closed)) << "the vask stayed open after the pointer left";
}

TEST_F(InputPathsTest, AClickOnADockButtonBringsItsWindowToTheForeground) {
  const Json firefox = run->desk_window("Weekly plan - Mozilla Firefox");
  ASSERT_TRUE(firefox.is_object()) << windows();
  const auto hwnd = firefox["hwnd"].get<std::int64_t>();
  if (windows()["foreground"] == hwnd) {
    const Json notepad = run->desk_window("todo.txt - Notepad");
    ASSERT_EQ(run->desk({{"action", "focus"}, {"hwnd", notepad["hwnd"]}})["ok"], true);
  }
  ASSERT_NE(windows()["foreground"], hwnd);
  const Json bar = dock_window();
  const auto at = aim(*dock, bar, button_of(hwnd));
  ASSERT_TRUE(at) << "no button for Firefox";
  ASSERT_TRUE(hover(at->first, at->second, bar["hwnd"].get<std::int64_t>()))
      << "the dock never took the pointer there";

  const Json clicked = hand->click(at->first, at->second);
  EXPECT_EQ(clicked["hwnd"], bar["hwnd"]) << clicked;
  EXPECT_TRUE(within([&] { return windows()["foreground"] == hwnd; })) << windows();
  away();
}

TEST_F(InputPathsTest, ARightClickOpensTheDocksMenuAndCloseWindowClosesIt) {
  const Json opened = run->desk(
      {{"action", "open"}, {"exe", "C:\\Tools\\inkpad.exe"}, {"title", "Inkpad"}, {"foreground", true}});
  ASSERT_EQ(opened["ok"], true) << opened;
  const auto hwnd = opened["hwnd"].get<std::int64_t>();
  const Json bar = dock_window();
  std::optional<std::pair<int, int>> at;
  ASSERT_TRUE(within([&] { return (at = aim(*dock, bar, button_of(hwnd))).has_value(); }))
      << "no button came";
  ASSERT_TRUE(hover(at->first, at->second, bar["hwnd"].get<std::int64_t>()));

  const Json right = hand->click(at->first, at->second, "right");
  ASSERT_EQ(right["hwnd"], bar["hwnd"]) << right;
  const std::string item =
      "[...document.querySelectorAll('.menus [role=menuitem]')].find((m) => m.textContent.trim() === 'Close "
      "window')";
  std::optional<std::pair<int, int>> close_at;
  ASSERT_TRUE(within([&] { return (close_at = aim(*dock, dock_window(), item)).has_value(); }))
      << "no \"Close window\" item: "
      << dock->evaluate("document.querySelector('.menus')?.textContent ?? null").value_or(Json());
  ASSERT_TRUE(hover(close_at->first, close_at->second, bar["hwnd"].get<std::int64_t>()));
  EXPECT_EQ(hand->click(close_at->first, close_at->second)["ok"], true);
  EXPECT_TRUE(within([&] { return e2e::desk_window_of(*run, hwnd).is_null(); })) << "the window stayed";
  away();
}

TEST_F(InputPathsTest, ThePointerRestingOnAButtonWithTwoWindowsShowsThePreviewCard) {
  std::vector<std::int64_t> hwnds;
  for (const char* title : {"Sketch one", "Sketch two"}) {
    const Json opened = run->desk({{"action", "open"}, {"exe", "C:\\Tools\\sketch.exe"}, {"title", title}});
    ASSERT_EQ(opened["ok"], true) << opened;
    hwnds.push_back(opened["hwnd"].get<std::int64_t>());
  }
  const Json bar = dock_window();
  // Aimed once the row has settled: the new button slides in and the closed window's button of
  // the case before slides out, and a button moving from under a resting pointer shows nothing.
  std::optional<std::pair<int, int>> at, before;
  ASSERT_TRUE(within([&] {
    before = std::exchange(at, std::nullopt);
    if (dock->evaluate(button_of(hwnds[1]) +
                       "?.dataset.hwnds.split(',').length === 2 && "
                       "document.querySelector('.row').getAnimations({subtree: true}).length === 0") !=
        Json(true))
      return false;
    at = aim(*dock, bar, button_of(hwnds[0]));
    return at && before == at;
  })) << "the button of both windows never came to rest";
  const auto preview_shown = [] {
    const Json w = run->desk_window("Velmoth preview");
    return w.is_object() && w.value("visible", false);
  };
  ASSERT_TRUE(hover(at->first, at->second, bar["hwnd"].get<std::int64_t>()));
  EXPECT_TRUE(within(preview_shown)) << "no preview card came: " << windows() << "\n" << run->log();
  EXPECT_EQ(run->picture("input-preview.png")["ok"], true);
  away();
  EXPECT_TRUE(within([&] { return !preview_shown(); })) << "the card stayed after the pointer left";
  for (auto h : hwnds) (void)run->desk({{"action", "close"}, {"hwnd", h}});
}

TEST_F(InputPathsTest, ASearchTypedIntoTheAppsPanelFiltersIt) {
  const Json bar = dock_window();
  const auto at = aim(*dock, bar, "document.querySelector('.search-btn')");
  ASSERT_TRUE(at) << "no search button";
  ASSERT_TRUE(hover(at->first, at->second, bar["hwnd"].get<std::int64_t>()));
  ASSERT_EQ(hand->click(at->first, at->second)["hwnd"], bar["hwnd"]);
  const auto tiles = [] {
    const auto n = dock->evaluate("document.querySelectorAll('.panel .grid .tile').length");
    return n && n->is_number_integer() ? n->get<int>() : -1;
  };
  ASSERT_TRUE(within([&] { return tiles() > 1; })) << "the panel did not open";
  const int all = tiles();
  // The user clicks into the search field and types.
  const auto field = aim(*dock, dock_window(), "document.querySelector('.panel input.search')");
  ASSERT_TRUE(field) << "no search field";
  ASSERT_TRUE(hover(field->first, field->second, bar["hwnd"].get<std::int64_t>()));
  ASSERT_EQ(hand->click(field->first, field->second)["hwnd"], bar["hwnd"]);

  const Json typed = hand->type("Notep");
  EXPECT_EQ(typed["hwnd"], bar["hwnd"]) << "the dock was not the foreground window: " << typed;
  EXPECT_TRUE(within([&] {
    return dock->evaluate("document.querySelector('.panel input.search').value") == Json("Notep") &&
           tiles() >= 1 && tiles() < all;
  })) << "the panel shows "
      << tiles() << " of " << all << " tiles";
  EXPECT_EQ(run->picture("input-search.png")["ok"], true);
  EXPECT_EQ(hand->key("escape")["ok"], true);
  away();
}

TEST_F(InputPathsTest, ClicksPassThroughTheBarsOutsideTheirHitRectanglesAndThroughTransparentWindows) {
  // A window beneath, covering the whole top-left of the screen.
  const Json below = run->desk({{"action", "open"},
                                {"exe", "C:\\Tools\\board.exe"},
                                {"title", "Board"},
                                {"rect", {{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1000}}}});
  ASSERT_EQ(below["ok"], true) << below;
  const auto board = below["hwnd"].get<std::int64_t>();
  // The vask's window is wider than its capsule: beside it, nothing is drawn.
  const Json top = vask_window();
  const int x = top["rect"]["x"].get<int>() + 4, y = top["rect"]["y"].get<int>() + 4;
  ASSERT_TRUE(within(vask_closed));
  const Json clicked = hand->click(x, y);
  EXPECT_EQ(clicked["hwnd"], board) << "inside the vask's rectangle, outside its capsule: " << clicked << "\n"
                                    << top;

  // Another program's click-through overlay over the board.
  const Json overlay = run->desk({{"action", "open"},
                                  {"exe", "C:\\Tools\\overlay.exe"},
                                  {"title", "Overlay"},
                                  {"rect", {{"x", 300}, {"y", 300}, {"w", 400}, {"h", 300}}},
                                  {"topmost", true},
                                  {"transparent", true}});
  ASSERT_EQ(overlay["ok"], true) << overlay;
  EXPECT_EQ(hand->click(500, 450)["hwnd"], board);
  EXPECT_EQ(windows()["foreground"], board);
  for (const Json& h : {overlay["hwnd"], below["hwnd"]}) (void)run->desk({{"action", "close"}, {"hwnd", h}});
}

TEST_F(InputPathsTest, TheIdleTimeTheProgramSeesResetsWhenThePointerMoves) {
  const std::size_t from = e2e::mark(*vask);
  ASSERT_EQ(run->desk({{"action", "idle"}, {"ms", 600'000}})["ok"], true);
  // The program notices the user is away (its pages hear owner-idle).
  const auto heard = [&](bool idle) {
    for (const auto& e : e2e::events(*vask, "owner-idle", from))
      if (e["payload"] == idle) return true;
    return false;
  };
  ASSERT_TRUE(within([&] { return heard(true); })) << "the program never saw the user idle";

  EXPECT_EQ(hand->move(900, 500)["ok"], true);
  const Json idle = run->desk({{"action", "idle"}});
  EXPECT_LT(idle["idle_ms"].get<std::int64_t>(), 60'000) << idle;
  EXPECT_TRUE(within([&] { return heard(false); })) << "the program did not see the user come back";
}

// Whether the shell was asked to open `what` (the parameters or file of a ShellExecute call).
bool launched(const std::string& what) {
  const Json shell = InputPathsTest::run->desk({{"action", "shell"}});
  for (const auto& e : shell.value("executed", Json::array()))
    if (e.dump().find(what) != std::string::npos) return true;
  return false;
}

TEST_F(InputPathsTest, TheStartButtonsMenuIsDrawnAndPickedWithTheKeysOrThePointer) {
  away();
  const Json bar = dock_window();
  std::optional<std::pair<int, int>> at;
  ASSERT_TRUE(
      within([&] { return (at = aim(*dock, bar, "document.querySelector('.start-btn')")).has_value(); }));
  // The menu opened by a right click on Start, as the desk shows it; null when it did not open.
  const auto open_menu = [&]() -> Json {
    if (!hover(at->first, at->second, bar["hwnd"].get<std::int64_t>())) return nullptr;
    if (hand->click(at->first, at->second, "right").value("ok", false) != true) return nullptr;
    Json menu;
    (void)within([&] { return !(menu = run->desk({{"action", "menu"}}).value("menu", Json())).is_null(); });
    return menu;
  };

  // The keys: two items down, Enter.
  Json menu = open_menu();
  ASSERT_TRUE(menu.is_object()) << "no menu opened";
  ASSERT_EQ(menu["items"][1]["text"], "Power options") << menu;
  EXPECT_EQ(hand->key("down")["class"], "#32768");
  EXPECT_EQ(hand->key("down")["class"], "#32768");
  menu = run->desk({{"action", "menu"}})["menu"];
  ASSERT_TRUE(menu.is_object());
  EXPECT_EQ(menu["levels"][0]["hover"], 1);
  EXPECT_EQ(run->picture("input-start-menu-keys.png")["ok"], true);
  EXPECT_EQ(hand->key("enter")["ok"], true);
  EXPECT_TRUE(within([] { return launched("ms-settings:powersleep"); })) << "Power options did not open";
  EXPECT_TRUE(run->desk({{"action", "menu"}})["menu"].is_null());

  // The pointer: onto the third item, which highlights, and a click.
  menu = open_menu();
  ASSERT_TRUE(menu.is_object()) << "no menu opened";
  const Json item = menu["levels"][0]["items"][2];
  const int x = item["x"].get<int>() + item["w"].get<int>() / 2,
            y = item["y"].get<int>() + item["h"].get<int>() / 2;
  EXPECT_EQ(hand->move(x, y)["hwnd"], menu["levels"][0]["hwnd"]);
  EXPECT_EQ(run->desk({{"action", "menu"}})["menu"]["levels"][0]["hover"], 2);
  EXPECT_EQ(run->picture("input-start-menu-pointer.png")["ok"], true);
  EXPECT_EQ(hand->click(x, y)["class"], "#32768");
  EXPECT_TRUE(within([] { return launched("eventvwr.msc"); })) << "Event Viewer did not open";
  EXPECT_TRUE(run->desk({{"action", "menu"}})["menu"].is_null());
  away();
}

TEST_F(InputPathsTest, AFileDraggedFromExplorerOntoAnotherAppsButtonReachesTheDocksDrop) {
  away();
  ASSERT_TRUE(within(vask_closed));  // the vask's window, over the Explorer window, lets the pointer through
  const Json explorer = run->desk_window("Downloads - File Explorer");
  const Json notepad = run->desk_window("todo.txt - Notepad");
  ASSERT_TRUE(explorer.is_object() && notepad.is_object()) << windows();
  ASSERT_EQ(run->desk({{"action", "focus"}, {"hwnd", explorer["hwnd"]}})["ok"], true);
  const Json bar = dock_window();
  const auto to = aim(*dock, bar, button_of(notepad["hwnd"].get<std::int64_t>()));
  ASSERT_TRUE(to) << "no Notepad button";
  // A file icon in the Explorer window, away from the dock.
  const int fx = explorer["rect"]["x"].get<int>() + 60, fy = explorer["rect"]["y"].get<int>() + 80;
  ASSERT_EQ(hand->target(fx, fy), explorer["hwnd"]);
  const std::size_t log_before = run->log().size();

  const std::string file = "C:\\Users\\Public\\Documents\\notes.txt";
  const Json dropped = hand->drag(fx, fy, to->first, to->second, {file});
  EXPECT_EQ(dropped["hwnd"], bar["hwnd"]) << dropped;
  // The dock's drop on an app's button opens the file in that app, or says why it did not.
  EXPECT_TRUE(within([&] {
    const Json shell = run->desk({{"action", "shell"}});  // kept: the loop reads into it
    for (const auto& e : shell["executed"])
      if (e.value("parameters", "").find("notes.txt") != std::string::npos) return true;
    return run->log().find("drop: ", log_before) != std::string::npos;
  })) << run->log().substr(log_before);
  away();
}

TEST_F(InputPathsTest, BadInputIsAnErrorAndLeavesNoButtonHeld) {
  struct Case {
    const char* what;
    Json request;
    const char* error;
  };
  const Case cases[] = {
      {"a point off every monitor",
       {{"action", "input_click"}, {"x", 5000}, {"y", 5000}},
       "off every monitor"},
      {"an unknown key", {{"action", "input_key"}, {"key", "hyper"}}, "unknown key hyper"},
      {"no text", {{"action", "input_type"}, {"text", ""}}, "no text"},
      {"an unknown button",
       {{"action", "input_click"}, {"x", 10}, {"y", 10}, {"button", "fourth"}},
       "not left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json answer = run->desk(c.request);
    EXPECT_EQ(answer["ok"], false) << answer;
    EXPECT_NE(answer.value("error", "").find(c.error), std::string::npos) << answer;
  }

  // A press on a window that goes before its release: the release still lets the button go.
  const Json opened = run->desk({{"action", "open"},
                                 {"exe", "C:\\Tools\\brief.exe"},
                                 {"title", "Brief"},
                                 {"rect", {{"x", 200}, {"y", 200}, {"w", 300}, {"h", 200}}},
                                 {"topmost", true}});
  ASSERT_EQ(opened["ok"], true) << opened;
  EXPECT_EQ(hand->button(300, 300, true)["hwnd"], opened["hwnd"]);
  ASSERT_EQ(run->desk({{"action", "close"}, {"hwnd", opened["hwnd"]}})["ok"], true);
  (void)hand->button(300, 300, false);
  // The vask's pointer loop sees no button held: it opens under the pointer again.
  const auto at = aim(*vask, vask_window(), "document.getElementById('island')");
  ASSERT_TRUE(at);
  ASSERT_TRUE(hover(at->first, at->second, vask_window()["hwnd"].get<std::int64_t>()));
  EXPECT_TRUE(within(vask_open));
  away();
}

}  // namespace
}  // namespace velmoth
