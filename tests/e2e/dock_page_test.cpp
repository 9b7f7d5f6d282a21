// The dock page in the running program, on the simulated desktop's default scenario: its
// buttons (one per app, as the dock entry model groups the windows), what a click does to the
// desk's foreground, how opening and closing a window shows on it, where it takes the pointer,
// the picture-taking start (--shot) that opens and closes its panel, and the Start button's menu
// as the user closes it, and a row with every widget on that stays inside its window and on a
// 1920 or 1280 pixel screen. The page is attached over
// the test rig's debugging port; the desk is driven and watched through its control endpoint.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "e2e/running_program.hpp"
#include "e2e/user_hand.hpp"
#include "platform/env.hpp"
#include "platform/standin/desk/scenario.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using e2e::kWait;
using test::write_host;

// Beside the page's own bridge: every event for this page (sent to every window or to its label;
// the host hands the page those sent to other labels too, of the names it listens for) is
// recorded after the page handled it, and every redraw of the dock's row with its buttons and the
// number of events heard by then (the row is redrawn a moment after the event that asks for it).
constexpr const char* kEventRecorder = R"JS(
(() => {
  if (window.__heard) return true;
  window.__heard = [];
  window.__drawn = [];
  const bridge = window.__velmoth;
  const theirs = bridge.event;
  bridge.event = function (name, payload, target) {
    const r = theirs.call(bridge, name, payload, target);
    if (target == null || target === window.__velmothLabel) window.__heard.push({ name, payload });
    return r;
  };
  window.__buttons = () =>
    [...document.querySelectorAll('.row button.app')].map((b) => ({
      key: b.dataset.key,
      title: b.title,
      hwnds: (b.dataset.hwnds || '').split(',').filter((h) => h !== '').map(Number),
    }));
  new MutationObserver(() => window.__drawn.push({ heard: window.__heard.length, buttons: window.__buttons() }))
    .observe(document.querySelector('.row'), { subtree: true, childList: true, attributes: true, attributeFilter: ['data-hwnds'] });
  return true;
})()
)JS";

// One program on a fresh stand-in machine with the test rig on, and the dock's page attached.
class RunningDock {
 public:
  // Up once the start sequence has drawn the running apps, the scenario's two tray icons have
  // come in (the row is centred: they move every button) and the load-in (which moves the row
  // while it plays) is over.
  static constexpr const char* kSettled =
      "document.querySelectorAll('.row button.app').length > 1 && "
      "document.querySelectorAll('.row .trayicon').length >= 2 && "
      "!document.documentElement.classList.contains('li')";

  explicit RunningDock(std::vector<std::string> args = {}, const std::string& ready = kSettled)
      : RunningDock(ready, {.args = std::move(args)}) {}
  RunningDock(const std::string& ready, e2e::RunningProgram::Options options) : run(std::move(options)) {
    page = run.attach("https://velmoth.localhost/index.html", ready, {kEventRecorder});
    failure = run.failure;
  }

  Json eval(const std::string& script) { return page->evaluate(script).value_or(Json("no answer")); }
  Json desk(const Json& request) { return run.desk(request); }
  Json desk_window(const std::string& title) { return run.desk_window(title); }
  // The dock's own window on the desk: the program's shown window lowest on the screen.
  Json dock_window() {
    Json best = nullptr;
    const Json listing = desk({{"action", "windows"}});
    for (const auto& w : listing["windows"]) {
      if (w.value("pid", std::int64_t{0}) != static_cast<std::int64_t>(run.program->pid()) ||
          !w.value("visible", false))
        continue;
      if (best.is_null() || w["rect"]["y"].get<int>() > best["rect"]["y"].get<int>()) best = w;
    }
    return best;
  }
  Json buttons() { return eval("window.__buttons()"); }
  // The button whose windows include `hwnd`, or null.
  Json button_with(std::int64_t hwnd) {
    const Json all = buttons();
    for (const auto& b : all)
      for (const auto& h : b["hwnds"])
        if (h == hwnd) return b;
    return nullptr;
  }
  // Clicks the button as the user would (a DOM click: the page's own handler runs).
  Json click(const std::string& key) {
    return eval(
        "(() => { const b = [...document.querySelectorAll('.row button.app')].find((b) => b.dataset.key "
        "=== " +
        dump_json(Json(key)) + "); if (!b) return false; b.click(); return true; })()");
  }
  bool within(const std::function<bool()>& done) { return e2e::within(done); }

  e2e::RunningProgram run;
  test::FreshMachine& machine = run.machine;
  std::unique_ptr<e2e::DevTools> page;
  std::string failure;
};

class DockPageTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { dock = std::make_unique<RunningDock>(); }
  static void TearDownTestSuite() { dock.reset(); }
  void SetUp() override {
    ASSERT_TRUE(dock->failure.empty()) << dock->failure;
    ASSERT_TRUE(dock->run.program && dock->run.program->is_alive()) << "the program went away";
  }
  static inline std::unique_ptr<RunningDock> dock;
};

TEST_F(DockPageTest, OneButtonPerRunningAppOfTheScenarioGroupedByTheEntryModel) {
  struct Expected {
    const char* title;  // the desk window's title
    const char* app;    // the button's name
  };
  // The cloaked Calculator frame and the updater's hidden tool window are no app windows.
  const Expected running[] = {
      {"Windows PowerShell", "Windowsterminal"},
      {"todo.txt - Notepad", "Notepad"},
      {"Downloads - File Explorer", "File Explorer"},  // pinned on the taskbar: the pin's name
      {"Weekly plan - Mozilla Firefox", "Firefox"},
      {"main.cpp - larkspan - Visual Studio Code", "Visual Studio Code"},
  };
  const Json buttons = dock->buttons();
  ASSERT_EQ(buttons.size(), std::size(running) + 1) << buttons;
  // The taskbar's pins come first, in their folder's order, then the seeded Settings pin.
  std::vector<std::string> leading;
  for (std::size_t i = 0; i < 4; ++i) leading.push_back(buttons[i]["title"].get<std::string>());
  EXPECT_EQ(leading,
            (std::vector<std::string>{"File Explorer", "Firefox", "Visual Studio Code", "Settings"}));
  EXPECT_EQ(buttons[3]["hwnds"], Json::array()) << "the Settings pin has no window";
  for (const auto& e : running) {
    SCOPED_TRACE(e.title);
    const Json w = dock->desk_window(e.title);
    ASSERT_TRUE(w.is_object());
    const Json b = dock->button_with(w["hwnd"].get<std::int64_t>());
    ASSERT_TRUE(b.is_object()) << buttons;
    EXPECT_EQ(b["title"], e.app);
    EXPECT_EQ(b["hwnds"].size(), 1u);
  }

  // A second window of a running program joins its button.
  const Json second = dock->desk(
      {{"action", "open"}, {"exe", "C:\\Windows\\System32\\notepad.exe"}, {"title", "b.txt - Notepad"}});
  ASSERT_EQ(second["ok"], true) << second;
  const auto first = dock->desk_window("todo.txt - Notepad")["hwnd"].get<std::int64_t>();
  EXPECT_TRUE(
      dock->within([&] { return dock->button_with(second["hwnd"].get<std::int64_t>()).is_object(); }));
  const Json grouped = dock->button_with(first);
  EXPECT_THAT(grouped["hwnds"].get<std::vector<std::int64_t>>(),
              testing::UnorderedElementsAre(first, second["hwnd"].get<std::int64_t>()));
  EXPECT_EQ(dock->buttons().size(), buttons.size()) << "no button of its own";
  ASSERT_EQ(dock->desk({{"action", "close"}, {"hwnd", second["hwnd"]}})["ok"], true);
  EXPECT_TRUE(dock->within([&] { return dock->button_with(first)["hwnds"].size() == 1; }));
}

// With no configuration yet the dock writes its first one (the taskbar's pins and the Settings pin
// seeded once after them), hides Windows' taskbar and switches the vask on.
TEST_F(DockPageTest, TheStartWritesTheFirstConfigurationAndHidesTheTaskbar) {
  Json saved;
  ASSERT_TRUE(dock->within([&] {
    saved = parse_json(test::read_host(dock->machine.velmoth("config.json"))).value_or(Json());
    return saved.is_object() && saved.value("seededSettings", false);
  })) << saved;
  ASSERT_TRUE(saved["main"].is_array()) << saved;
  std::vector<std::string> names;
  for (const auto& e : saved["main"]) names.push_back(e.value("name", ""));
  EXPECT_EQ(names, (std::vector<std::string>{"File Explorer", "Firefox", "Visual Studio Code", "Settings"}));
  EXPECT_EQ(saved["main"].back(), (Json{{"name", "Settings"},
                                        {"path", "ms-settings:"},
                                        {"exe", "C:\\Windows\\ImmersiveControlPanel\\SystemSettings.exe"}}));
  EXPECT_EQ(saved["secondary"], Json::array());
  EXPECT_EQ(saved["style"], "invisible");
  const Json taskbar = dock->desk({{"action", "taskbar"}});
  EXPECT_EQ(taskbar["shown"], false) << taskbar;
  const Json listing = dock->desk({{"action", "windows"}});
  bool vask_shown = false;
  for (const auto& w : listing["windows"])
    vask_shown |= w["pid"] == dock->run.program->pid() && w["visible"] == true && w["rect"]["y"] == 0;
  EXPECT_TRUE(vask_shown) << listing;
}

TEST_F(DockPageTest, AClickActivatesTheAppsWindowAndASecondClickMinimisesIt) {
  const Json firefox = dock->desk_window("Weekly plan - Mozilla Firefox");
  ASSERT_TRUE(firefox.is_object());
  const auto hwnd = firefox["hwnd"].get<std::int64_t>();
  ASSERT_NE(dock->desk({{"action", "windows"}})["foreground"], hwnd);
  // The user clicks the dock: its window takes the foreground, so the program may hand it on.
  ASSERT_EQ(dock->desk({{"action", "focus"}, {"hwnd", dock->dock_window()["hwnd"]}})["ok"], true);
  const Json button = dock->button_with(hwnd);
  ASSERT_TRUE(button.is_object());
  const std::string key = button["key"];

  ASSERT_EQ(dock->click(key), true);
  EXPECT_TRUE(dock->within([&] { return dock->desk({{"action", "windows"}})["foreground"] == hwnd; }));
  EXPECT_EQ(dock->desk_window("Weekly plan - Mozilla Firefox")["minimized"], false);

  ASSERT_EQ(dock->click(key), true);
  EXPECT_TRUE(
      dock->within([&] { return dock->desk_window("Weekly plan - Mozilla Firefox")["minimized"] == true; }));

  // A third click brings it back.
  ASSERT_EQ(dock->click(key), true);
  EXPECT_TRUE(
      dock->within([&] { return dock->desk_window("Weekly plan - Mozilla Firefox")["minimized"] == false; }));
}

TEST_F(DockPageTest, AWindowOpenedOnTheDeskShowsWithTheFirstWindowsEventThatListsItAndGoesWithItsClose) {
  (void)dock->eval("window.__heard.length = 0, window.__drawn.length = 0, true");
  const Json opened = dock->desk(
      {{"action", "open"}, {"exe", "C:\\Tools\\Mapper\\mapper.exe"}, {"title", "Harbour - Mapper"}});
  ASSERT_EQ(opened["ok"], true) << opened;
  const auto hwnd = opened["hwnd"].get<std::int64_t>();
  const std::string lists =
      "(e) => e.name === 'windows' && e.payload.windows.some((w) => w.hwnd === " + std::to_string(hwnd) + ")";
  const std::string shown = "(d) => d.buttons.some((b) => b.hwnds.includes(" + std::to_string(hwnd) + "))";
  // The first redraw that shows (or no longer shows) the window came before any windows event
  // after the first that listed it (or left it out): that event was enough.
  const auto drawn_with_first = [&](const std::string& event, const std::string& drawn) {
    return "(() => { const first = window.__heard.findIndex(" + event +
           "); const later = window.__heard.findIndex((e, i) => i > first && e.name === 'windows'); "
           "const d = window.__drawn.find(" +
           drawn + "); return first >= 0 && d !== undefined && (later < 0 || d.heard <= later); })()";
  };

  ASSERT_TRUE(dock->within([&] { return dock->eval("window.__heard.some(" + lists + ")") == true; }))
      << "no windows event listed the new window";
  EXPECT_TRUE(dock->within([&] { return dock->eval(drawn_with_first(lists, shown)) == true; }))
      << "the button did not come with the first event that listed the window";
  EXPECT_EQ(dock->button_with(hwnd)["title"], "Mapper");

  (void)dock->eval("window.__heard.length = 0, window.__drawn.length = 0, true");
  ASSERT_EQ(dock->desk({{"action", "close"}, {"hwnd", hwnd}})["ok"], true);
  const std::string gone =
      "(e) => e.name === 'windows' && !e.payload.windows.some((w) => w.hwnd === " + std::to_string(hwnd) +
      ")";
  const std::string not_shown =
      "(d) => !d.buttons.some((b) => b.hwnds.includes(" + std::to_string(hwnd) + "))";
  ASSERT_TRUE(dock->within([&] { return dock->eval("window.__heard.some(" + gone + ")") == true; }));
  EXPECT_TRUE(dock->within([&] { return dock->eval(drawn_with_first(gone, not_shown)) == true; }))
      << "the button outlived the first event without its window";
}

// The pointer on a drawn button is inside the dock's hit area (the page hears hit-in), and the
// pointer a little above the row, still inside the dock's window, is outside it (hit-out).
TEST_F(DockPageTest, TheHitAreaIsTheDrawnRow) {
  const Json win = dock->dock_window();
  ASSERT_TRUE(win.is_object());
  const int wx = win["rect"]["x"], wy = win["rect"]["y"];
  // Measured at rest: the row is centred, so a button sliding out (the closed window's of the
  // case before) or an icon coming in moves its edges.
  Json row, before;
  ASSERT_TRUE(dock->within([&] {
    before = std::exchange(row, dock->eval("(() => { const row = document.querySelector('.row'); "
                                           "if (row.getAnimations({subtree: true}).length > 0) return null; "
                                           "const r = row.getBoundingClientRect(); "
                                           "return {x: r.x, y: r.y, w: r.width, h: r.height}; })()"));
    return row.is_object() && row == before;
  })) << row;
  const int cx = wx + static_cast<int>(row["x"].get<double>() + row["w"].get<double>() / 2);
  struct Case {
    const char* where;
    int x, y;
    const char* event;
  };
  const Case cases[] = {
      {"the middle of the row", cx,
       wy + static_cast<int>(row["y"].get<double>() + row["h"].get<double>() / 2), "hit-in"},
      {"24 px above the row", cx, wy + static_cast<int>(row["y"].get<double>()) - 24, "hit-out"},
      {"the row's first button", wx + static_cast<int>(row["x"].get<double>()) + 12,
       wy + static_cast<int>(row["y"].get<double>()) + 12, "hit-in"},
      {"left of the row", wx + static_cast<int>(row["x"].get<double>()) - 24,
       wy + static_cast<int>(row["y"].get<double>()) + 12, "hit-out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    (void)dock->eval("window.__heard.length = 0, true");
    ASSERT_EQ(dock->desk({{"action", "cursor"}, {"x", c.x}, {"y", c.y}})["ok"], true);
    EXPECT_TRUE(dock->within([&] {
      return dock->eval(std::string("window.__heard.some((e) => e.name === '") + c.event + "')") == true;
    })) << dock->eval("window.__heard.map((e) => e.name)");
  }
}

// The row's own tools on the default scenario, with Task View and the desktop buttons switched on
// as the designer's Buttons segment does: Start, Task View, the desktop buttons, the scenario's
// tray icons, the clock and the unread badge that Explorer's taskbar button of Visual Studio
// Code carries. The desk's picture of it is kept (build/e2e-pictures/dock-row.png).
TEST_F(DockPageTest, TheRowShowsStartTaskViewDesktopsTrayIconsClockAndABadge) {
  // Switched on the way the designer saves them (`set_prefs`, then the `prefs` event).
  ASSERT_EQ(dock->eval("window.__velmothPost(JSON.stringify({id: 900001, cmd: 'set_prefs', "
                       "args: {prefs: {taskView: true, vdesk: true}}})), true"),
            true);
  const std::string drawn = R"JS(
(() => {
  const row = document.querySelector('.row');
  const label = (sel) => [...row.querySelectorAll(sel)].map((e) => e.getAttribute('aria-label') || e.title);
  const code = [...row.querySelectorAll('button.app')].find((b) => b.title === 'Visual Studio Code');
  return {
    lead: label('.lead > .tool'),
    desks: label('.vdesk .desk'),
    tray: label('.tray .trayicon'),
    clock: row.querySelector('.trail .clock .time')?.textContent ?? '',
    badge: code?.querySelector('.badge')?.textContent ?? null,
    badge_label: code?.getAttribute('aria-label') ?? null,
    strip: row.lastElementChild?.classList.contains('showdesk') ?? false,
  };
})()
)JS";
  Json row;
  EXPECT_TRUE(dock->within([&] {
    row = dock->eval(drawn);
    return row.is_object() && row["desks"].size() == 2 && row["tray"].size() == 2 && row["badge"] == "2" &&
           row["lead"].size() == 2;
  })) << row;
  EXPECT_EQ(row["lead"], Json::array({"Start", "Task View"}));
  EXPECT_EQ(row["desks"], Json::array({"Virtual desktop 1 of 2, Work, you are here",
                                       "Virtual desktop 2 of 2, Personal. Click to switch to it"}));
  EXPECT_THAT(row["tray"].get<std::vector<std::string>>(),
              testing::ElementsAre("Software Updater: Updates: Everything is up to date",
                                   testing::HasSubstr("Cloud Drive: All files synced")));
  EXPECT_THAT(row["clock"].get<std::string>(), testing::MatchesRegex("[0-9]{1,2}:[0-9]{2}.*"));
  EXPECT_EQ(row["badge_label"], "Visual Studio Code, 2 unread");
  EXPECT_EQ(row["strip"], true);
  // Every tray picture arrived (none is left as a letter tile).
  EXPECT_TRUE(dock->within([&] {
    return dock->eval(
               "[...document.querySelectorAll('.tray .trayicon img')].filter((i) => i.complete && "
               "i.naturalWidth > 0).length") == 2;
  }));
  const Json picture = dock->run.picture("dock-row.png");
  EXPECT_EQ(picture["ok"], true) << picture;
}

// A program that adds a tray icon while the program runs: its icon appears on the dock, and a
// left click on it posts the program's callback message with the click (version 4: the message
// in the low word of lParam, the icon's number in the high word).
TEST_F(DockPageTest, ATrayIconOfAProgramAppearsAndALeftClickReachesItsCallback) {
  const Json program = dock->desk({{"action", "tray_program"}, {"exe", "C:\\Tools\\Weather\\weather.exe"}});
  ASSERT_EQ(program["ok"], true) << program;
  const auto owner = program["hwnd"].get<std::int64_t>();
  constexpr int kCallback = 0x8123;
  const Json added = dock->desk({{"action", "tray_add"},
                                 {"owner", owner},
                                 {"uid", 42},
                                 {"tip", "Weather\nSunny, 21 degrees"},
                                 {"version", 4},
                                 {"callback", kCallback},
                                 {"colour", 0x3a8ee6}});
  ASSERT_EQ(added["ok"], true) << added;
  const std::string icon =
      "[...document.querySelectorAll('.tray .trayicon')].find((b) => b.title.includes('Sunny, 21 degrees'))";
  ASSERT_TRUE(dock->within([&] { return dock->eval("!!" + icon) == true; }))
      << dock->eval("[...document.querySelectorAll('.tray .trayicon')].map((b) => b.title)");
  ASSERT_EQ(dock->eval("(" + icon + ").click(), true"), true);

  std::vector<int> clicks;
  EXPECT_TRUE(dock->within([&] {
    clicks.clear();
    const Json posted = dock->desk({{"action", "tray_messages"}, {"hwnd", owner}});
    for (const auto& m : posted.value("messages", Json::array())) {
      if (m.value("msg", 0) != kCallback) continue;
      const auto lparam = m.value("lparam", std::int64_t{0});
      EXPECT_EQ((lparam >> 16) & 0xFFFF, 42) << m;
      clicks.push_back(static_cast<int>(lparam & 0xFFFF));
    }
    return clicks.size() >= 3;
  }));
  EXPECT_EQ(clicks, (std::vector<int>{0x201, 0x202, 0x400})) << "button down, up, then NIN_SELECT";
}

// `velmoth --shot`: the dock's panel and the vask open with the first shot event, 9 s after the
// start, and close with the second; the desk picture while both are open is written for a look at
// it (build/e2e-pictures/dock-shot.png). The events come on the program's clock: on a machine so
// slow that the page loads after the first, nothing can open (the program sends to the windows
// that exist), and the case says so and stops instead of failing.
// The Start button's right-click menu, as the user meets it on the desk: Escape closes it, and
// so does a click elsewhere, which goes no further; a quit while it is open ends the program.
TEST(DockStartMenuTest, EscapeOrAClickElsewhereClosesItAndAQuitEndsWhileItIsOpen) {
  RunningDock dock;
  ASSERT_TRUE(dock.failure.empty()) << dock.failure;
  const auto start = e2e::aim(*dock.page, dock.dock_window(), "document.querySelector('.start-btn')");
  ASSERT_TRUE(start);
  e2e::Hand hand(dock.run);
  const auto menu_open = [&] { return dock.desk({{"action", "menu"}}).value("menu", Json()).is_object(); };
  const auto open_menu = [&] {
    EXPECT_EQ(hand.click(start->first, start->second, "right")["ok"], true);
    return dock.within(menu_open);
  };
  // The wallpaper, clear of every window of the scenario.
  const std::pair<int, int> elsewhere{1860, 900};
  struct Case {
    const char* what;
    std::function<Json()> act;
  };
  const Case closing[] = {
      {"Escape", [&] { return hand.key("escape"); }},
      {"a click elsewhere", [&] { return hand.click(elsewhere.first, elsewhere.second); }},
  };
  for (const auto& c : closing) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(open_menu()) << "the menu did not open";
    const Json took = c.act();
    EXPECT_EQ(took["ok"], true) << took;
    EXPECT_EQ(took["class"], "#32768") << "the menu did not take it: " << took;
    EXPECT_TRUE(dock.within([&] { return !menu_open(); }));
  }

  ASSERT_TRUE(open_menu());
  EXPECT_EQ(dock.run.picture("dock-start-menu-open.png")["ok"], true);
  auto quit = platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE), .args = {"quit"}});
  ASSERT_TRUE(quit) << quit.error();
  EXPECT_EQ(quit->wait(kWait), platform::WaitResult::Exited);
  // Its exit steps done, the program ends well before the rig would end it.
  EXPECT_EQ(dock.run.program->wait(20s), platform::WaitResult::Exited) << "the open menu held the quit";
}

// Files found by the dock's search, as the user reads them: the name has its room and the folder
// beside it is the one shortened; a name too long for the row still leaves a short folder whole.
// The desk picture is written for a look (build/e2e-pictures/dock-search-files.png).
TEST(DockSearchTest, AFoundFileShowsItsNameAndTheFolderIsCutFirst) {
  struct Unset {
    ~Unset() { platform::unset_env("USERPROFILE"); }
  } unset;
  struct Found {
    const char* folder;
    const char* name;
    bool name_whole, folder_whole;
  } const found[] = {
      {"Finance department shared documents and archive 2026", "budget.xlsx", true, false},
      {"Docs", "budget for the second half of the year with every team's travel and hardware.docx", false,
       true},
  };
  RunningDock dock(RunningDock::kSettled, {.prepare = [&](test::FreshMachine& m) {
                     platform::set_env("USERPROFILE", m.host("profile"));
                     for (const auto& f : found)
                       write_host(m.host(std::string("profile/") + f.folder + "/" + f.name), "x");
                   }});
  ASSERT_TRUE(dock.failure.empty()) << dock.failure;
  ASSERT_EQ(dock.eval("document.querySelector('.search-btn').click(), true"), Json(true));
  ASSERT_TRUE(dock.within(
      [&] { return dock.eval("!!document.querySelector('.panel input.search')") == Json(true); }));
  ASSERT_EQ(dock.eval("(() => { const f = document.querySelector('.panel input.search'); f.value = 'budget';"
                      " f.dispatchEvent(new Event('input', {bubbles: true})); return true; })()"),
            Json(true));
  // Each found file as {name, folder, nameWhole, folderWhole, inRow}.
  const auto rows = [&] {
    return dock.eval(
        "[...document.querySelectorAll('.panel .more .file')].map((b) => {"
        " const n = b.querySelector('.fname'), d = b.querySelector('.fdir'), r = b.getBoundingClientRect();"
        " return {name: n.textContent, folder: d.textContent, nameWhole: n.scrollWidth <= n.clientWidth + 1,"
        "  folderWhole: d.scrollWidth <= d.clientWidth + 1, nameWidth: n.clientWidth, folderWidth: "
        "d.clientWidth,"
        "  inRow: d.getBoundingClientRect().right <= r.right + 1}; })");
  };
  ASSERT_TRUE(dock.within([&] { return rows().size() == std::size(found); })) << rows() << "\n"
                                                                              << dock.run.log();
  EXPECT_EQ(dock.run.picture("dock-search-files.png")["ok"], true);
  const Json shown = rows();
  for (const auto& f : found) {
    SCOPED_TRACE(f.name);
    const auto row = std::ranges::find_if(shown, [&](const Json& r) { return r["name"] == f.name; });
    ASSERT_NE(row, shown.end()) << shown;
    EXPECT_EQ((*row)["folder"], f.folder);
    EXPECT_EQ((*row)["nameWhole"], f.name_whole) << *row;
    EXPECT_EQ((*row)["folderWhole"], f.folder_whole) << *row;
    EXPECT_EQ((*row)["inRow"], true) << *row;
    if (!f.folder_whole) {
      EXPECT_GE((*row)["folderWidth"].get<int>(), 30) << "the folder vanished: " << *row;
    }
  }
}

TEST(DockShotTest, TheShotStartOpensBothPanelsAndClosesThemAgain) {
  // Attached as soon as the page has loaded, so the recorder is in before the page starts.
  RunningDock dock({"--shot"}, "true");
  ASSERT_TRUE(dock.failure.empty()) << dock.failure;
  e2e::DevTools top;
  ASSERT_TRUE(top.attach("https://velmoth.localhost/top.html")) << "the vask's page never came up";
  const auto vask_open = [&] { return top.evaluate("!!document.querySelector('#island.open')"); };
  const std::string open = "document.querySelector('.shell').classList.contains('open')";
  const auto shots = [&] {
    return dock.eval("window.__heard.filter((e) => e.name === 'shot').map((e) => e.payload)");
  };

  ASSERT_TRUE(rig::wait_until([&] { return dock.eval(open) == true || !shots().empty(); }, 40s, 100ms))
      << dock.eval("window.__heard.map((e) => e.name)");
  // The page's own listener may have heard the first before the recorder was in.
  if (dock.eval(open) != true && shots() == Json::array({false}))
    GTEST_SKIP() << "the page loaded after the first shot event (a slow machine): nothing could open";
  EXPECT_TRUE(rig::wait_until([&] { return dock.eval(open) == true; }, kWait, 100ms))
      << "the panel did not open";
  const std::string above =
      "(() => { const p = document.querySelector('.panel').getBoundingClientRect(); "
      "return p.width > 0 && p.height > 0 && p.bottom <= "
      "document.querySelector('.row').getBoundingClientRect().top; })()";
  EXPECT_TRUE(rig::wait_until([&] { return dock.eval(above) == true; }, kWait, 100ms))
      << "the panel is not drawn above the row";
  EXPECT_TRUE(rig::wait_until([&] { return vask_open() == Json(true); }, kWait, 100ms))
      << "the vask did not open";

  const Json picture = dock.run.picture("dock-shot.png");
  EXPECT_EQ(picture["ok"], true) << picture;

  ASSERT_TRUE(rig::wait_until(
      [&] {
        const Json all = shots();
        return std::find(all.begin(), all.end(), Json(false)) != all.end();
      },
      40s, 100ms))
      << shots();
  EXPECT_TRUE(rig::wait_until([&] { return dock.eval(open) == false; }, kWait, 100ms))
      << "the panel did not close";
  EXPECT_TRUE(rig::wait_until([&] { return vask_open() == Json(false); }, kWait, 100ms))
      << "the vask did not close";
}

// With every dock widget on, the dock's window follows its row: on a 1920 and a 1280 pixel wide
// screen the Start button, the clock and Show desktop lie inside the window and on the screen.
TEST(DockFitTest, WithEveryWidgetOnTheRowStaysInsideItsWindowAndOnScreen) {
  for (const int width : {1920, 1280}) {
    SCOPED_TRACE(width);
    RunningDock dock(
        RunningDock::kSettled, {.prepare = [width](test::FreshMachine& m) {
          Json scenario = Json::parse(platform::desk::default_scenario_json());
          scenario["monitors"][0]["rect"]["w"] = width;
          scenario["monitors"][0]["rect"]["h"] = width == 1920 ? 1080 : 800;
          test::write_host(m.host("scenario.json"), dump_json(scenario));
          platform::set_env("LARKSPAN_SCENARIO", m.host("scenario.json"));
          std::filesystem::create_directories(m.velmoth());
          test::write_host(
              m.velmoth("config.json"),
              R"({"dockTemplate": "balanced", "dockExtra": ["weather", "timer", "battery", "lang", "copilot"]})");
        }});
    platform::unset_env("LARKSPAN_SCENARIO");
    ASSERT_TRUE(dock.failure.empty()) << dock.failure;
    // The parts' left and right edges in page pixels, with the window's width.
    const std::string edges = R"JS((() => {
      const at = (s) => { const r = document.querySelector(s)?.getBoundingClientRect(); return r && r.width ? [r.left, r.right] : null; };
      return { start: at('.start-btn'), clock: at('.clock'), desk: at('.showdesk'), width: innerWidth,
               timer: !!document.querySelector('.widget.timer') };
    })())JS";
    Json seen;
    const auto fits = [&] {
      seen = dock.eval(edges);
      const Json w = dock.dock_window();
      if (!seen.is_object() || !seen["timer"].get<bool>() || w.is_null()) return false;
      const int x = w["rect"]["x"].get<int>();
      // The window the row asks for: its width in steps of 320 past the row, at most the screen's.
      if (w["rect"]["w"].get<int>() != 1280 || seen["width"].get<int>() != 1280) return false;
      for (const char* part : {"start", "clock", "desk"}) {
        const Json& e = seen[part];
        if (!e.is_array()) return false;
        const double left = e[0].get<double>(), right = e[1].get<double>();
        if (left < 0 || right > seen["width"].get<double>() || x + left < 0 || x + right > width)
          return false;
      }
      return true;
    };
    EXPECT_TRUE(dock.within(fits)) << seen << dock.dock_window();
    const Json picture = dock.run.picture("dock-fit-" + std::to_string(width) + ".png");
    EXPECT_EQ(picture["ok"], true) << picture;
  }
}

}  // namespace
}  // namespace velmoth
