// The devices a user meets in the running program, on the default simulated desktop: the vask's
// Device batteries card and tile with the desk's paired devices, a headset connecting and running
// low as the closed vask's messages, the sound outputs drawer switching the default output, and
// the language pop-up; the dock's quick-settings grid with the desk's radios, network, outputs
// and bin, a radio switched off from outside, and Dark mode darkening the dock; the dock's
// language chip switching the foreground program's layout. Desk pictures of each are
// written under the build folder's e2e-pictures/ (devices-*.png).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "e2e/running_program.hpp"
#include "e2e/user_hand.hpp"
#include "platform/standin/desk/scenario.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using e2e::kWait;

// What the vask draws of the devices: the card's rows and the tile, the closed face's message,
// the pop-up, and the outputs drawer's rows (name, in use).
constexpr const char* kVaskDevices = R"JS(
(() => {
  const q = (s) => document.querySelector(s);
  const shown = (e) => !!e && !e.hidden && getComputedStyle(e).display !== 'none';
  const island = q('#island');
  const r = island.getBoundingClientRect();
  return {
    open: island.classList.contains('open'),
    moving: island.classList.contains('anim') || island.classList.contains('closing') ||
        document.documentElement.classList.contains('li') || island.getAnimations().length > 0,
    island: [r.left, r.top, r.width, r.bottom],
    card: [...document.querySelectorAll('.devbat-card .drow')].map((d) => d.getAttribute('aria-label')),
    tile: shown(q('.tile.devbat')) ? q('.tile.devbat').textContent : '',
    msg: shown(q('.tmsg')) ? q('.tmsg').textContent : '',
    osd: shown(q('.tosd')) ? q('.tosd').textContent : '',
    outputs: [...document.querySelectorAll('.orow .opick')].map(
        (b) => [b.querySelector('.oname').textContent, b.getAttribute('aria-pressed') === 'true']),
  };
})()
)JS";

class DevicesVaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run = std::make_unique<e2e::RunningProgram>(
        e2e::RunningProgram::Options{.test_commands = true, .prepare = [](test::FreshMachine& m) {
                                       std::filesystem::create_directories(m.velmoth());
                                       test::write_host(m.velmoth("config.json"), R"({"topShape": "capsule",
        "topWidgets": [{"id": "clock", "size": "compact"}, {"id": "media", "size": "large"},
          {"id": "devbat", "size": "large", "view": "list"}, {"id": "devbat", "size": "large", "view": "tile"},
          {"id": "lang", "size": "large"}]})");
                                     }});
    page = run->attach("https://velmoth.localhost/top.html", "!!document.getElementById('island')");
    ASSERT_TRUE(page) << run->failure;
  }
  void TearDown() override {
    page.reset();
    run.reset();
  }

  Json drawn() { return page->evaluate(kVaskDevices).value_or(Json()); }
  // Waits until what the vask draws passes `wanted`; the last drawing either way.
  Json drawn_when(const std::function<bool(const Json&)>& wanted) {
    return e2e::drawn_when(*page, kVaskDevices, wanted);
  }
  Json settled(bool open) { return e2e::settled(*page, kVaskDevices, open); }
  // The pointer over the middle of the closed capsule (the vask window is 840 wide at the top).
  bool open_vask() {
    const Json d = settled(false);
    Json window;
    e2e::within([&] {
      const Json listing = run->desk({{"action", "windows"}});
      for (const auto& w : listing["windows"])
        if (w.value("title", "") == "Velmoth top" && w.value("visible", false)) window = w["rect"];
      return window.is_object() && window["y"] == 0 && window["w"] == 840;
    });
    if (!window.is_object() || !d.is_object()) {
      ADD_FAILURE() << "the vask's window: " << window << "; drawn: " << d;
      return false;
    }
    const int x = static_cast<int>(window["x"].get<double>() + d["island"][0].get<double>() +
                                   d["island"][2].get<double>() / 2);
    const int y = static_cast<int>(d["island"][3].get<double>() / 2);
    run->desk({{"action", "cursor"}, {"x", x}, {"y", y}});
    const bool open = settled(true)["open"] == true;
    if (!open)
      ADD_FAILURE() << "the pointer at " << x << "," << y << " over " << window << " did not open it";
    return open;
  }
  void close_vask() {
    run->desk({{"action", "cursor"}, {"x", 960}, {"y", 700}});
    settled(false);
  }
  Json emit(const std::string& event, const Json& payload) {
    return e2e::call(*page, "test_emit", {{"event", event}, {"target", "top"}, {"payload", payload}});
  }
  void click(const std::string& selector) {
    page->evaluate("document.querySelector(" + dump_json(Json(selector)) + ").click(), true");
  }

  std::unique_ptr<e2e::RunningProgram> run;
  std::unique_ptr<e2e::DevTools> page;
};

TEST_F(DevicesVaskTest, TheVaskShowsTheDesksDevicesOutputsAndLayout) {
  {
    SCOPED_TRACE("the Device batteries card and tile");
    ASSERT_TRUE(open_vask()) << drawn();
    // The desk's headphones (seen over LE and classic) once, the mouse, no bare profile node;
    // the lowest level first.
    const Json d = drawn_when([](const Json& d) { return d["card"].size() == 2; });
    EXPECT_EQ(d["card"], Json::array({"MX Master 3, 45 percent", "WH-1000XM4, 80 percent"})) << d;
    EXPECT_EQ(d["tile"], "Device battery45%MX Master 3") << d;
    EXPECT_EQ(run->picture("devices-vask-card.png")["ok"], true);
  }
  {
    SCOPED_TRACE("the outputs drawer");
    click(".moutbtn");
    Json d = drawn_when([](const Json& d) { return d["outputs"].size() >= 2; });
    ASSERT_GE(d["outputs"].size(), 2u) << d;
    std::size_t current = 0, other = 0;
    for (std::size_t i = 0; i < d["outputs"].size(); ++i) (d["outputs"][i][1] == true ? current : other) = i;
    ASSERT_EQ(d["outputs"][current][1], true) << "no output is marked in use: " << d;
    EXPECT_EQ(run->picture("devices-vask-outputs.png")["ok"], true);
    const std::string picked = d["outputs"][other][0];
    click(".orow:nth-child(" + std::to_string(other + 1) + ") .opick");
    d = drawn_when([&](const Json& d) { return d["outputs"][other] == Json::array({picked, true}); });
    EXPECT_EQ(d["outputs"][other], Json::array({picked, true})) << d;
    EXPECT_EQ(d["outputs"][current][1], false) << d;
    const Json state = e2e::call(*page, "quick_state");
    EXPECT_EQ(state["payload"]["sound"], picked) << state;
  }
  close_vask();
  {
    SCOPED_TRACE("a headset connecting, then running low");
    ASSERT_EQ(
        run->desk(
               {{"action", "bt_device"}, {"name", "Jabra Elite 85h"}, {"percent", 15}, {"connected", true}})
            .value("ok", false),
        true);
    // The desk tells the program of the device, as Windows does when it connects.
    Json d = drawn_when([](const Json& d) { return d["msg"] == "Jabra Elite 85h connected · 15%"; });
    EXPECT_EQ(d["msg"], "Jabra Elite 85h connected · 15%") << d;
    EXPECT_EQ(run->picture("devices-vask-connected.png")["ok"], true);
    ASSERT_EQ(
        run->desk(
               {{"action", "bt_device"}, {"name", "Jabra Elite 85h"}, {"percent", 10}, {"connected", true}})
            .value("ok", false),
        true);
    d = drawn_when([](const Json& d) { return d["msg"] == "Jabra Elite 85h at 10%"; });
    EXPECT_EQ(d["msg"], "Jabra Elite 85h at 10%") << d;
    const Json told = page->evaluate("localStorage.getItem('vm.devlow')").value_or(Json());
    ASSERT_TRUE(told.is_string()) << told;
    EXPECT_EQ(Json::parse(told.get<std::string>())["Jabra Elite 85h"], Json::array({20, 10})) << told;
  }
  {
    SCOPED_TRACE("the language pop-up");
    // The layout notice of a window switched to its second layout.
    emit("kblayout", {{"short", "DE"}, {"name", "German (Germany)"}, {"count", 2}});
    const Json d = drawn_when([](const Json& d) { return d["osd"] == "⌨DE"; });
    EXPECT_EQ(d["osd"], "⌨DE") << d;
    EXPECT_EQ(run->picture("devices-vask-language.png")["ok"], true);
    EXPECT_EQ(drawn_when([](const Json& d) { return d["osd"] == ""; })["osd"], "") << "the pop-up stayed";
  }
  {
    SCOPED_TRACE("the card on the dark style");
    ASSERT_EQ(e2e::call(*page, "set_prefs", {{"prefs", {{"topStyle", "black"}}}}).value("ok", false), true);
    EXPECT_TRUE(e2e::within([&] {
      return page->evaluate("getComputedStyle(document.documentElement).getPropertyValue('--v-bg').trim()") ==
             Json("#141416");
    }));
    ASSERT_TRUE(open_vask()) << drawn();
    EXPECT_EQ(run->picture("devices-vask-card-dark.png")["ok"], true);
  }
}

// The dock's quick-settings grid: each tile's line as the panel shows it.
constexpr const char* kGrid = R"JS(
(() => {
  const grid = document.querySelector('.quick');
  if (!grid || grid.hidden || !grid.getClientRects().length) return null;
  const out = {};
  for (const t of grid.querySelectorAll('.qtile')) {
    if (t.hidden) continue;
    out[t.querySelector('.qname').textContent] = t.querySelector('.qsub').textContent;
  }
  return out;
})()
)JS";

// What is cut in the open panel: each region of the panel's content squeezed below its own
// height (the app grid among them), a "Pinned" mark reaching outside its app's tile, and the app
// grid showing fewer than two rows while it has more apps than one row holds. Empty when whole.
constexpr const char* kPanelCuts = R"JS(
(() => {
  const cuts = [];
  for (const c of document.querySelector('.panel .inner').children) {
    if (!c.getClientRects().length) continue;
    if (c.scrollHeight > c.clientHeight + 1) cuts.push(`${c.className} ${c.clientHeight} of ${c.scrollHeight}`);
  }
  for (const t of document.querySelectorAll('.grid .tile .tag')) {
    const r = t.getBoundingClientRect(), tile = t.parentElement.getBoundingClientRect();
    if (r.top < tile.top || r.right > tile.right) cuts.push('tag outside its tile');
  }
  const grid = document.querySelector('.grid'), tiles = grid.querySelectorAll('.tile');
  if (tiles.length > 6 && grid.getBoundingClientRect().height < 2 * tiles[0].getBoundingClientRect().height)
    cuts.push(`grid ${grid.getBoundingClientRect().height} high`);
  return cuts;
})()
)JS";

TEST(DevicesDockTest, TheQuickSettingsGridShowsTheDesksRadiosOutputAndBin) {
  // Three items in D:'s bin: a large file (sparse on the host), a folder and a small file.
  e2e::RunningProgram run({.prepare = [](test::FreshMachine& m) {
    const std::filesystem::path bin = m.host("machine/drives/d/$Recycle.Bin");
    std::filesystem::create_directories(bin / "$RA1B2C3");
    test::write_host((bin / "$RA1B2C3/notes.txt").string(), std::string(300, 'n'));
    test::write_host((bin / "$R9Z8Y7X.txt").string(), std::string(200, 't'));
    test::write_host((bin / "$R000001.iso").string(), "");
    std::filesystem::resize_file(bin / "$R000001.iso", 1'000'000'000 - 500);
  }});
  auto page = run.attach("https://velmoth.localhost/index.html",
                         "document.querySelectorAll('.row button.app').length > 1 && "
                         "!document.documentElement.classList.contains('li')");
  ASSERT_TRUE(page) << run.failure;
  Json grid;
  const auto grid_when = [&](const std::function<bool(const Json&)>& wanted) {
    e2e::within([&] {
      grid = page->evaluate(kGrid).value_or(Json());
      return grid.is_object() && wanted(grid);
    });
    return grid;
  };
  const auto open_panel = [&] { page->evaluate("document.querySelector('.search-btn').click(), true"); };
  const auto close_panel = [&] {
    page->evaluate("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})), true");
    e2e::within([&] { return page->evaluate(kGrid) == Json(nullptr); });
  };

  open_panel();
  grid_when([](const Json& g) { return g.contains("Recycle Bin") && g.contains("Sound output"); });
  EXPECT_EQ(grid["Bluetooth"], "On") << grid;
  EXPECT_EQ(grid["Dark mode"], "Off") << grid;
  EXPECT_EQ(grid["Show desktop"], "All windows") << grid;
  EXPECT_EQ(grid["Wi-Fi"], "Larkspan Home") << grid;
  EXPECT_EQ(grid["Sound output"], "Speakers") << grid;
  EXPECT_EQ(grid["Recycle Bin"], "3 items, 1.0 GB") << grid;
  const auto apps_shown = [&] {
    return e2e::within(
        [&] { return page->evaluate("document.querySelectorAll('.grid .tile').length > 6") == Json(true); });
  };
  ASSERT_TRUE(apps_shown()) << "the app grid never filled";
  EXPECT_EQ(page->evaluate(kPanelCuts), Json::array());
  EXPECT_EQ(run.picture("devices-dock-grid.png")["ok"], true);

  page->evaluate("document.querySelector('.q-nets-toggle').click(), true");
  EXPECT_TRUE(e2e::within([&] {
    return page->evaluate("document.querySelectorAll('.qnet').length > 0") == Json(true);
  })) << "no network was listed";
  EXPECT_EQ(run.picture("devices-dock-networks.png")["ok"], true);
  close_panel();

  // Switched off from outside, the radio reads "Off" when the grid opens again.
  ASSERT_EQ(run.desk({{"action", "radio"}, {"kind", "wifi"}, {"state", "off"}}).value("ok", false), true);
  open_panel();
  grid_when([](const Json& g) { return g["Wi-Fi"] == "Off"; });
  EXPECT_EQ(grid["Wi-Fi"], "Off") << grid;
  // Its network list is one line and a link, and the panel's regions below keep their room.
  if (page->evaluate("document.querySelector('.qnets').hidden") == Json(true))
    page->evaluate("document.querySelector('.q-nets-toggle').click(), true");
  EXPECT_TRUE(e2e::within([&] {
    return page->evaluate("document.querySelector('.qnets-line')?.textContent") ==
           Json("Turn on Wi-Fi to see networks");
  }));
  ASSERT_TRUE(apps_shown()) << "the app grid never filled";
  EXPECT_EQ(page->evaluate(kPanelCuts), Json::array());
  EXPECT_EQ(run.picture("devices-dock-grid-wifi-off.png")["ok"], true);

  // Dark mode darkens the dock: on the desk's dark wallpaper its panel is light until then.
  // The ground's mean channel, 0 to 255.
  const auto ground = [&] {
    return page
        ->evaluate(R"JS((() => {
          const c = getComputedStyle(document.querySelector('.panel')).backgroundColor.match(/[\d.]+/g).map(Number);
          return [document.documentElement.dataset.tone, Math.round((c[0] + c[1] + c[2]) / 3)];
        })())JS")
        .value_or(Json());
  };
  Json before = ground();
  ASSERT_TRUE(before.is_array()) << before;
  EXPECT_GT(before[1].get<int>(), 160) << before;
  page->evaluate("document.querySelector('.q-dark').click(), true");
  grid_when([](const Json& g) { return g["Dark mode"] == "On"; });
  EXPECT_EQ(grid["Dark mode"], "On") << grid;
  Json after;
  EXPECT_TRUE(e2e::within([&] {
    after = ground();
    return after.is_array() && after[1].get<int>() < 64;
  })) << after;
  EXPECT_EQ(after[0], "dark") << after;
  EXPECT_EQ(run.picture("devices-dock-grid-dark.png")["ok"], true);
}

// The dock's Keyboard layout widget (put on the dock by the design) with a second layout the
// user added: it shows the layout of the program being typed into, and a click switches that
// program to its next layout.
TEST(DevicesDockTest, TheLanguageChipSwitchesTheForegroundProgramsLayout) {
  e2e::RunningProgram run({.prepare = [](test::FreshMachine& m) {
    std::filesystem::create_directories(m.velmoth());
    test::write_host(m.velmoth("config.json"), R"({"dockExtra": ["lang"]})");
  }});
  auto page = run.attach("https://velmoth.localhost/index.html",
                         "document.querySelectorAll('.row button.app').length > 1 && "
                         "!document.documentElement.classList.contains('li')");
  ASSERT_TRUE(page) << run.failure;
  const Json notes = run.desk(
      {{"action", "open"}, {"exe", "notepad.exe"}, {"title", "Notes - Notepad"}, {"foreground", true}});
  ASSERT_EQ(notes.value("ok", false), true) << notes;
  const char* chip = R"JS((() => {
    const c = document.querySelector('.widget.lang');
    return c && c.isConnected && c.getClientRects().length ? [c.textContent, c.getAttribute('aria-label')] : null;
  })())JS";
  EXPECT_EQ(page->evaluate(chip), Json(nullptr)) << "a chip with one layout";

  const Json added = run.desk({{"action", "layout"}, {"op", "add"}, {"language", "de-DE"}});
  ASSERT_EQ(added["layouts"], Json::array({"en-US", "de-DE"})) << added;
  EXPECT_TRUE(e2e::within([&] { return page->evaluate(chip) != Json(nullptr); }))
      << "no chip with two layouts";
  EXPECT_EQ(page->evaluate(chip),
            Json::array({"ENU", "Keyboard layout: English (United States). Click to switch."}));
  EXPECT_EQ(run.picture("devices-dock-lang-chip.png")["ok"], true);

  // The user's click on the chip, aimed once the dock takes the pointer there.
  e2e::Hand hand(run);
  const Json dock = run.desk_window("Velmoth");
  const auto at = e2e::aim(*page, dock, "document.querySelector('.widget.lang')");
  ASSERT_TRUE(at) << dock;
  const std::int64_t dock_hwnd = dock.value("hwnd", std::int64_t{0});
  (void)hand.move(at->first, at->second);
  ASSERT_TRUE(e2e::within([&] { return hand.target(at->first, at->second) == dock_hwnd; }));
  const Json clicked = hand.click(at->first, at->second);
  ASSERT_EQ(clicked.value("hwnd", std::int64_t{0}), dock_hwnd) << clicked;

  // The click made the dock the foreground window; the program that was typed into switched.
  Json layout;
  EXPECT_TRUE(e2e::within([&] {
    layout = run.desk({{"action", "layout"}, {"hwnd", notes["hwnd"]}});
    return layout["window"].value("layout", "") == "de-DE";
  })) << layout;
  const Json german = Json::array({"DEU", "Keyboard layout: German (Germany). Click to switch."});
  EXPECT_TRUE(e2e::within([&] { return page->evaluate(chip) == german; }))
      << page->evaluate(chip).value_or(Json());
  EXPECT_EQ(run.picture("devices-dock-lang-chip-de.png")["ok"], true);
}

// The Copilot widget on a desktop where the Copilot app is installed: put on the dock by the
// design, it shows the app's name and opens the app.
TEST(DevicesDockTest, TheCopilotWidgetOpensTheInstalledApp) {
  const std::string app = "Microsoft.Copilot_8wekyb3d8bbwe!App";
  e2e::RunningProgram run({.prepare = [&](test::FreshMachine& m) {
    Json scenario = Json::parse(platform::desk::default_scenario_json());
    scenario["apps"].push_back({{"id", app}, {"name", "Copilot"}});
    test::write_host(m.host("scenario.json"), dump_json(scenario));
    platform::set_env("LARKSPAN_SCENARIO", m.host("scenario.json"));
    std::filesystem::create_directories(m.velmoth());
    test::write_host(m.velmoth("config.json"), R"({"dockTemplate": "media", "dockExtra": ["copilot"]})");
  }});
  struct Unset {
    ~Unset() { platform::unset_env("LARKSPAN_SCENARIO"); }
  } unset;
  auto page = run.attach("https://velmoth.localhost/index.html",
                         "document.querySelectorAll('.row button.app').length > 1 && "
                         "!document.documentElement.classList.contains('li')");
  ASSERT_TRUE(page) << run.failure;
  const char* widget = R"JS((() => {
    const w = document.querySelector('.trail .widget.copilot');
    return w && w.getClientRects().length ? [w.textContent, w.title] : null;
  })())JS";
  EXPECT_TRUE(e2e::within([&] { return page->evaluate(widget) != Json(nullptr); })) << "no Copilot widget";
  EXPECT_EQ(page->evaluate(widget), Json::array({"Copilot", "Click to open."}));
  EXPECT_EQ(run.picture("devices-dock-copilot.png")["ok"], true);
  page->evaluate("document.querySelector('.trail .widget.copilot').click(), true");
  Json shell;
  EXPECT_TRUE(e2e::within([&] {
    shell = run.desk({{"action", "shell"}});
    for (const auto& e : shell["executed"])
      if (e.value("file", "") == "shell:AppsFolder\\" + app) return true;
    return false;
  })) << shell;
}

}  // namespace
}  // namespace velmoth
