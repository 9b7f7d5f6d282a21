// Where the settings window opens and at what size, what settings-window.json holds and how it
// is read, how the window is built, and how it is brought to the front.
#include "app/settings_window.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/browser_args.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/window.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using platform::MonitorInfo;
using platform::WindowRect;

// Rectangles are compared as text such as "384,145 1152x749", so a failed case prints position and
// size in readable form.
std::string text(const WindowRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

// The work area starts at the monitor's own corner, so a smaller work_w or work_h takes its strip
// from the right or the bottom. Width and height are physical pixels, whatever the scale.
MonitorInfo monitor(int x, int y, unsigned w, unsigned h, unsigned work_w, unsigned work_h,
                    double scale = 1.0, std::string name = "\\\\.\\DISPLAY1") {
  return {std::move(name), x, y, w, h, x, y, work_w, work_h, scale};
}

TEST(SettingsPlacement, DefaultSizeFollowsTheWorkAreaWithinItsBoundsAndIsCentred) {
  struct Case {
    const char* what;
    MonitorInfo m;
    int min_w, min_h;
    WindowRect rect;
  };
  // 1152 x 749 is 60 percent of 1920 and 72 percent of 1040, centred at (1920 - 1152) / 2 = 384
  // and 145.5 cut to 145. At scale 2 the same shares are taken in logical pixels and doubled,
  // while the minimum stays logical. The small screen leaves 32 px on each side, 900 - 64 = 836,
  // and the minimum follows it down. The large one is capped at 1440 x 960 and centred from its
  // own corner: -2560 + 1840 = -720.
  const Case cases[] = {
      {"1920 x 1040 work area", monitor(0, 0, 1920, 1080, 1920, 1040), 880, 600, {384, 145, 1152, 749}},
      {"1280 x 720: the height kept 64 px inside",
       monitor(0, 0, 1280, 720, 1280, 720),
       880,
       600,
       {100, 32, 1080, 656}},
      {"scale 2", monitor(0, 0, 3840, 2160, 3840, 2100, 2.0), 880, 600, {768, 294, 2304, 1512}},
      {"a small screen lowers the minimum", monitor(0, 0, 900, 600, 900, 560), 836, 496, {32, 32, 836, 496}},
      {"a large screen caps the size",
       monitor(-2560, 0, 5120, 2880, 5120, 2840),
       880,
       600,
       {-720, 940, 1440, 960}},
  };
  for (const auto& c : cases) {
    // The empty map means nothing is remembered, so the default placement is what gets tested.
    const auto p = settings_placement(c.m, {});
    EXPECT_EQ(p.min_width, c.min_w) << c.what;
    EXPECT_EQ(p.min_height, c.min_h) << c.what;
    ASSERT_TRUE(p.rect) << c.what;
    EXPECT_EQ(text(*p.rect), text(c.rect)) << c.what;
  }
  // Without a monitor there is nothing to centre on: the ordinary minimum is kept and the
  // rectangle stays empty, which leaves the position open.
  const auto none = settings_placement(std::nullopt, {});
  EXPECT_EQ(none.min_width, 880);
  EXPECT_EQ(none.min_height, 600);
  EXPECT_FALSE(none.rect);
}

TEST(SettingsPlacement, ARememberedPlacementIsUsedOnlyInsideTheWorkAreaAndNotBelowTheMinimum) {
  const MonitorInfo m = monitor(0, 0, 1920, 1080, 1920, 1040);
  // The key joins the monitor's name with its full resolution, 1920x1080, and not with its work
  // area of 1920x1040.
  const std::string key = "\\\\.\\DISPLAY1|1920x1080";
  const WindowRect fallback{384, 145, 1152, 749};
  struct Case {
    const char* what;
    std::string key;
    WindowGeometry g;
    bool used;
  };
  // The edges are inclusive: 920 + 1000 = 1920 and 340 + 700 = 1040 just fit, and one pixel more
  // on either falls back to the default. The minimum of 880 x 600 has one pixel of slack, so 879 x
  // 599 is accepted and a width of 878 is not.
  const Case cases[] = {
      {"inside", key, {100, 100, 1000, 700}, true},
      {"touching the right and bottom edges", key, {920, 340, 1000, 700}, true},
      {"one pixel beyond the right edge", key, {921, 340, 1000, 700}, false},
      {"one pixel beyond the bottom edge", key, {920, 341, 1000, 700}, false},
      {"left of the work area", key, {-1, 0, 1000, 700}, false},
      {"one pixel under the minimum", key, {0, 0, 879, 599}, true},
      {"two pixels under the minimum width", key, {0, 0, 878, 700}, false},
      {"another resolution of the same monitor", "\\\\.\\DISPLAY1|2560x1440", {100, 100, 1000, 700}, false},
  };
  for (const auto& c : cases) {
    const auto p = settings_placement(m, {{c.key, c.g}});
    ASSERT_TRUE(p.rect) << c.what;
    const WindowRect expected = c.used ? WindowRect{c.g.x, c.g.y, c.g.w, c.g.h} : fallback;
    EXPECT_EQ(text(*p.rect), text(expected)) << c.what;
  }
}

TEST(SettingsPlacement, TheMonitorUnderThePointerElseThePrimaryElseTheFirst) {
  const MonitorInfo left = monitor(-1920, 0, 1920, 1080, 1920, 1040, 1.0, "L");
  const MonitorInfo primary = monitor(0, 0, 2560, 1440, 2560, 1400, 1.0, "P");
  const MonitorInfo right = monitor(2560, 0, 1920, 1080, 1920, 1040, 1.0, "R");
  struct Case {
    std::vector<MonitorInfo> list;
    std::optional<platform::Point> cursor;
    std::optional<std::string> chosen;
  };
  // A monitor owns its left edge but not its right one: x = 2560 is already R, and 4480 = 2560 +
  // 1920 is past it. The full monitor counts and not its work area, as y = 1079 on L lies below
  // the 1040 work rows. P is the primary because it sits at 0,0; without it the first in the list
  // is taken.
  const Case cases[] = {
      {{left, primary, right}, platform::Point{2560, 5}, "R"},
      {{left, primary, right}, platform::Point{-1, 1079}, "L"},
      {{left, primary, right}, platform::Point{4480, 0}, "P"},  // off every monitor
      {{left, primary, right}, std::nullopt, "P"},
      {{left, right}, std::nullopt, "L"},
      {{}, platform::Point{0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto m = settings_monitor(c.list, c.cursor);
    EXPECT_EQ(m ? std::optional(m->name) : std::nullopt, c.chosen);
  }
  // The key is still built when the name is empty, so such a monitor can have its placement
  // remembered too.
  EXPECT_EQ(monitor_key(primary), "P|2560x1440");
  EXPECT_EQ(monitor_key(monitor(0, 0, 1366, 768, 1366, 728, 1.0, "")), "|1366x768");
}

TEST(WindowGeometryFile, ReadsObjectsAndArraysAndCountsAnythingElseAsEmpty) {
  struct Case {
    const char* text;
    GeometryMap expected;
  };
  // One bad entry empties the whole map: in the fourth text "b" is well formed and is dropped
  // along with the negative width. Members that are not known, like "note", are ignored. x is a
  // signed 32-bit number, so 2147483648 is one too many.
  const Case cases[] = {
      {R"({"a|1x1":{"x":-5,"y":6,"w":7,"h":8,"note":"kept out"},"b|2x2":[1,2,3,4]})",
       {{"a|1x1", {-5, 6, 7, 8}}, {"b|2x2", {1, 2, 3, 4}}}},
      {"{}", {}},
      {R"({"a|1x1":{"x":1,"y":2,"w":3}})", {}},                       // a member missing
      {R"({"a|1x1":{"x":1,"y":2,"w":-3,"h":4},"b":[1,2,3,4]})", {}},  // a negative width
      {R"({"a|1x1":{"x":2147483648,"y":2,"w":3,"h":4}})", {}},        // x past 32 bits
      {R"({"a|1x1":{"x":1.5,"y":2,"w":3,"h":4}})", {}},               // not whole
      {R"({"a|1x1":[1,2,3]})", {}},
      {R"([1,2,3,4])", {}},
      {"not json", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_window_geometry(c.text), c.expected) << c.text;

  // The keys come out sorted, the quote before b, whatever order they were given in. The width
  // 4294967295 checks that sizes are written and read as unsigned, and the quotes in the key check
  // the escaping both ways.
  const GeometryMap map = {{"b", {1, -2, 3, 4}}, {"\"a\"|1x1", {0, 0, 4294967295u, 1}}};
  const std::string text = serialise_window_geometry(map);
  EXPECT_EQ(text, R"({"\"a\"|1x1":{"x":0,"y":0,"w":4294967295,"h":1},"b":{"x":1,"y":-2,"w":3,"h":4}})");
  EXPECT_EQ(parse_window_geometry(text), map);
}

class SettingsWindowTest : public test::StandinTest {};

TEST_F(SettingsWindowTest, AMissingOrOversizedFileReadsAsEmpty) {
  const std::string path = machine.velmoth("settings-window.json");
  EXPECT_THAT(read_window_geometry(platform::to_windows_path(path)), testing::IsEmpty());
  // The padding is legal white space, so this is valid JSON of more than 1 MiB and its size alone
  // makes it read as empty. The same entry without the padding is read below.
  test::write_host(path, "{\"a\":[1,2,3,4]," + std::string(1 << 20, ' ') + "}");
  EXPECT_THAT(read_window_geometry(platform::to_windows_path(path)), testing::IsEmpty());
  test::write_host(path, "{\"a\":[1,2,3,4]}");
  EXPECT_EQ(read_window_geometry(platform::to_windows_path(path)).size(), 1u);
}

TEST_F(SettingsWindowTest, ItsOwnDataFolderGivesTheShortArgumentsAndTheSharedOneTheFull) {
  // The placement has no rectangle, so the window's width must fall back to 1080, while the
  // lowered minimum of 836 is passed through.
  SettingsPlacement placement;
  placement.min_width = 836;
  const auto local = local_app_data_folder();
  ASSERT_TRUE(local);
  EXPECT_EQ(platform::to_host_path(*local), machine.host("AppData/Local/studio.quorl.velmoth"));

  const auto own =
      settings_window_spec("https://velmoth.localhost", "connections:places", placement, 22631, local);
  EXPECT_EQ(own.url, "https://velmoth.localhost/settings.html#connections:places");
  EXPECT_EQ(own.data_folder, machine.host("AppData/Local/studio.quorl.velmoth/settings"));
  EXPECT_EQ(own.browser_args, kShortBrowserArgs);
  EXPECT_FALSE(own.visible);
  EXPECT_TRUE(own.frameless);
  EXPECT_EQ(own.title, "Larkspan settings");
  EXPECT_EQ(own.width, 1080);
  EXPECT_EQ(own.min_width, 836);
  EXPECT_EQ(own.init_script, "");

  // Without a data folder of its own the window shares the web view's folder with the others, and
  // must then be built with the same full arguments as the setup and terminal windows.
  const auto shared = settings_window_spec("https://velmoth.localhost", "", placement, 19045, std::nullopt);
  EXPECT_EQ(shared.url, "https://velmoth.localhost/settings.html#");
  EXPECT_FALSE(shared.data_folder);
  EXPECT_EQ(shared.browser_args, kFullBrowserArgs);
  EXPECT_EQ(shared.init_script, kWin10MarkerScript);
}

TEST_F(SettingsWindowTest, RestoreAndFlashRaisesTheWindowOrFlashesItWhenTheForegroundIsRefused) {
  namespace control = platform::desk::control;
  control::reset();
  platform::WindowSpec spec;
  spec.class_name = "VelmothTest";
  spec.rect = {10, 10, 400, 300};
  const platform::Hwnd ours = platform::create_window(spec);
  ASSERT_NE(ours, 0);
  (void)platform::show_window(ours, platform::kSW_MINIMIZE);
  // The window in front is topmost, yet ours has to come forward without keeping the topmost style
  // itself, which the style check below confirms.
  control::FakeWindow notepad;
  notepad.title = "Notepad";
  notepad.topmost = true;
  const platform::Hwnd other = control::open_window(notepad);
  control::set_foreground(other);
  control::set_foreground_lock(false);

  restore_and_flash(ours);
  control::settle();
  EXPECT_FALSE(platform::is_iconic(ours));
  EXPECT_EQ(platform::get_foreground_window(), ours);
  EXPECT_FALSE(platform::get_window_long(ours, platform::kGWL_EXSTYLE) & platform::kWS_EX_TOPMOST);
  EXPECT_FALSE(control::is_flashing(ours));

  control::set_foreground(other);
  // With the lock on, the desk refuses the change of foreground. The other window must stay in
  // front and ours may only flash, the one sign left to the user.
  control::set_foreground_lock(true);
  restore_and_flash(ours);
  EXPECT_EQ(platform::get_foreground_window(), other);
  EXPECT_TRUE(control::is_flashing(ours));
  control::set_foreground_lock(false);
  platform::destroy_window(ours);
}

}  // namespace
}  // namespace velmoth
