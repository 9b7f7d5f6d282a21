// Scenarios and the picture of the simulated screen.
#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>

#include "desk_fixture.hpp"
#include "platform/standin/desk/picture.hpp"
#include "platform/standin/desk/state.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::platform::desk {
namespace {

using Scenarios = DeskTest;

TEST_F(Scenarios, AFileScenarioLoadsWithMonitorsWindowsAndStates) {
  // The scenario takes the whole path from text on disk to desk: written, read back, parsed, then
  // applied by reset.
  const auto path = dir_ / "scenario.json";
  {
    // The inner scope closes the stream, which flushes the text before the same file is opened for
    // reading.
    std::ofstream out(path);
    out << R"({
      "monitors": [
        {"device": "\\\\.\\DISPLAY1", "rect": {"x": 0, "y": 0, "w": 2560, "h": 1440}, "primary": true, "scale": 1.25},
        {"device": "\\\\.\\DISPLAY2", "rect": {"x": -1920, "y": 0, "w": 1920, "h": 1080}}
      ],
      "explorer": {"taskbar": "shown", "autohide": true},
      "session": {"remote": true},
      "windows": [
        {"exe": "C:\\Games\\game.exe", "class": "GameWnd", "title": "Game", "borderless": true,
         "rect": {"x": 0, "y": 0, "w": 2560, "h": 1440}},
        {"exe": "C:\\Windows\\System32\\notepad.exe", "class": "Notepad", "title": "a.txt - Notepad", "state": "maximized"},
        {"exe": "C:\\Windows\\System32\\notepad.exe", "class": "Notepad", "title": "b.txt - Notepad", "state": "minimized"},
        {"exe": "C:\\Apps\\hidden.exe", "class": "Hidden", "state": "hidden", "tool": true}
      ],
      "appbars": [{"edge": "top", "thickness": 30}, {"edge": "left", "thickness": 50, "device": "\\\\.\\DISPLAY2"}],
      "foreground": 0
    })";
  }
  std::ifstream in(path);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto sc = parse_scenario(text);
  ASSERT_TRUE(sc) << sc.error();
  control::reset(*sc);

  EXPECT_EQ(get_system_metrics(kSM_CXSCREEN), 2560);
  // The virtual screen starts at the left edge of DISPLAY2, which lies left of the primary monitor
  // at x = -1920.
  EXPECT_EQ(get_system_metrics(kSM_XVIRTUALSCREEN), -1920);
  EXPECT_EQ(get_system_metrics(kSM_REMOTESESSION), 1);
  EXPECT_EQ(get_work_area(), (Rect{0, 30, 2560, 1440}));  // the taskbar auto-hides; another bar holds 30
  const auto second = get_monitor_info(monitor_from_point(Point{-100, 10}, 0));
  ASSERT_TRUE(second);
  // The bar of 50 at the left edge moves the work area from -1920 to -1870; the right edge is
  // -1920 + 1920 = 0.
  EXPECT_EQ(second->work, (Rect{-1870, 0, 0, 1080}));
  const Hwnd game = find_window_ex(0, 0, std::string("GameWnd"), std::nullopt);
  // The scenario's "foreground": 0 is an index into its windows list, so it selects the game.
  EXPECT_EQ(get_foreground_window(), game);
  EXPECT_EQ(get_window_long(game, kGWL_STYLE) & (kWS_CAPTION | kWS_THICKFRAME), 0);
  const Hwnd a = find_window_ex(0, 0, std::nullopt, std::string("a.txt - Notepad"));
  const Hwnd b = find_window_ex(0, 0, std::nullopt, std::string("b.txt - Notepad"));
  EXPECT_TRUE(is_zoomed(a));
  EXPECT_TRUE(is_iconic(b));
  // Two entries with the same exe share one process, as two windows of one running program.
  EXPECT_EQ(get_window_thread_process_id(a).process_id, get_window_thread_process_id(b).process_id);
  EXPECT_FALSE(is_window_visible(find_window_ex(0, 0, std::string("Hidden"), std::nullopt)));
  EXPECT_NE(find_window_ex(0, 0, std::string("Shell_SecondaryTrayWnd"), std::nullopt), 0);
  // DISPLAY1 has scale 1.25, and 96 x 1.25 = 120.
  EXPECT_EQ(get_dpi_for_window(a), 120u);
}

TEST_F(Scenarios, BadScenariosAreRefusedWithTheReason) {
  EXPECT_FALSE(parse_scenario("{"));
  // The width of 0 is the fault here; the other members of the rectangle are acceptable.
  EXPECT_FALSE(parse_scenario(R"({"monitors": [{"rect": {"x": 0, "y": 0, "w": 0, "h": 10}}]})"));
  EXPECT_FALSE(parse_scenario(R"({"windows": 3})"));
  EXPECT_FALSE(parse_scenario(R"({"a": 1, "a": 2})"));  // duplicate keys
}

// Every member is read as its type; the reason names the member.
TEST_F(Scenarios, AMemberOfAnotherTypeIsRefusedByName) {
  // Each row pairs a scenario with a part of the expected reason. Reasons give the path to the
  // member with indexes from zero, so a bad second window is windows[1]. Some rows hold just a
  // fragment, where the full wording does not matter to the test.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"windows": [{"title": 5}]})", "windows[0].title is not text"},
      {R"({"windows": [{"exe": "a.exe"}, 3]})", "windows[1] is not an object"},
      {R"({"monitors": {"x": 1}})", "monitors is not a list"},
      {R"({"monitors": [{"rect": {"x": "0", "w": 10, "h": 10}}]})",
       "monitors[0].rect.x is not a whole number"},
      {R"({"explorer": {"height": null}})", "explorer.height is not a whole number"},
      {R"({"explorer": {"autohide": "yes"}})", "explorer.autohide is not true or false"},
      {R"({"cursor": {"x": 1e300}})", "cursor.x is not a whole number"},
      {R"({"wallpaper": {"seed": -1}})", "wallpaper.seed is not a 32-bit number"},
      {R"({"wallpaper": {"position": "zoom"}})", "wallpaper.position is not one of"},
      {R"({"wallpaper": {"path": null}})", "wallpaper.path is not text"},
      {R"({"wallpaper": {"monitors": {"\\\\.\\DISPLAY2": 3}}})", "is not text"},
      {R"({"user": {"name": null}})", "user.name is not text"},
      {R"({"foreground": "0"})", "foreground is not a whole number"},
      {R"({"registry": {"HKCU\\Software\\X": {"v": {"binary": 5}}}})", "registry: registry key"},
      {R"({"registry": {"HKCR\\X": {}}})", "not under HKCU or HKLM"},
      {R"({"appbars": [{"edge": "middle"}]})", "appbars[0].edge is not left, top, right or bottom"},
      {R"({"appbars": [{"thickness": "9"}]})", "appbars[0].thickness is not a whole number"},
      {R"({"toasts": [{"id": 1, "app_id": "A!App", "texts": ["a", 2]}]})", "toasts[0].texts[1] is not text"},
      {R"({"toasts": [{"app_id": "A!App"}]})", "toasts[0].id is not a positive number"},
      {R"({"toasts": [{"id": 3}]})", "toasts[0].app_id is empty"},
      {R"({"taskbar_buttons": [{"app_id": "A!App", "progress": "half"}]})",
       "taskbar_buttons[0].progress is not a number"},
      {R"({"taskbar_buttons": {}})", "taskbar_buttons is not a list"},
  };
  for (const auto& [text, reason] : cases) {
    const auto sc = parse_scenario(text);
    // The parse must have failed before error() is read, since an expected that holds a value has
    // no error to give.
    ASSERT_FALSE(sc) << text;
    EXPECT_THAT(sc.error(), testing::HasSubstr(reason)) << text;
  }
}

// A scenario file that cannot be used is said plainly, and the default desktop is used.
TEST_F(Scenarios, AScenarioFileThatCannotBeUsedIsReportedAndTheDefaultUsed) {
  test::FreshMachine machine;  // the log goes to its data folder
  // The folder is made first so that the log has somewhere to be written.
  std::filesystem::create_directories(machine.velmoth());
  const std::pair<std::string, const char*> cases[] = {
      {"{\"windows\": [{\"title\": 5}]}", "windows[0].title is not text"},
      {"{", "scenario: "},
  };
  const std::string path = (dir_ / "scenario.json").string();
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    test::write_host(path, text);
    ::setenv("LARKSPAN_SCENARIO", path.c_str(), 1);
    {
      // The lock covers the direct work on the desk state and is released at the end of this
      // block, before the checks go through the platform functions.
      auto l = lock();
      load_initial_scenario(d());
    }
    ::unsetenv("LARKSPAN_SCENARIO");
    // Neither text describes a window of class Notepad, so finding one shows that the default
    // desktop was loaded.
    EXPECT_NE(find_window_ex(0, 0, std::string("Notepad"), std::nullopt), 0) << "the default desktop";
    const std::string log = test::read_host(machine.velmoth("velmoth.log"));
    EXPECT_THAT(log, testing::HasSubstr("the scenario " + path + " is not used"));
    EXPECT_THAT(log, testing::HasSubstr(reason));
    EXPECT_EQ(test::read_host(path), text) << "the user's file is left as it is";
  }
}

TEST_F(Scenarios, TheDefaultDesktopHasTheFamiliarKinds) {
  // The default desktop's own JSON goes through the same parser as a user's file, so a mistake in
  // it fails here with the parser's reason.
  auto sc = parse_scenario(default_scenario_json());
  ASSERT_TRUE(sc) << sc.error();
  control::reset(*sc);
  EXPECT_EQ(get_system_metrics(kSM_CXSCREEN), 1920);
  EXPECT_EQ(get_system_metrics(kSM_CYSCREEN), 1080);
  // The taskbar takes 48 at the bottom: 1080 - 48 = 1032.
  EXPECT_EQ(get_work_area(), (Rect{0, 0, 1920, 1032}));
  const Hwnd fg = get_foreground_window();
  EXPECT_EQ(get_class_name(fg), "CASCADIA_HOSTING_WINDOW_CLASS");
  int cloaked = 0, minimised = 0, tool = 0;
  // Each comparison adds 0 or 1 to its counter, and returning true carries the enumeration on to
  // the next window. A window whose cloak state cannot be read counts as not cloaked.
  enum_windows([&](Hwnd h) {
    cloaked += dwm_cloaked(h).value_or(0) != 0;
    minimised += is_iconic(h);
    // Just hidden tool windows are counted; a visible window with the tool style adds nothing.
    tool += (get_window_long(h, kGWL_EXSTYLE) & kWS_EX_TOOLWINDOW) != 0 && !is_window_visible(h);
    return true;
  });
  EXPECT_EQ(cloaked, 1);
  EXPECT_EQ(minimised, 1);
  EXPECT_EQ(tool, 1);
  // File Explorer's window belongs to Explorer's process.
  const Hwnd folder = find_window_ex(0, 0, std::string("CabinetWClass"), std::nullopt);
  EXPECT_EQ(get_window_thread_process_id(folder).process_id, control::explorer_pid());
}

TEST_F(Scenarios, PictureDrawsTheScreenWithTheProgramsOwnCaptures) {
  // This window gets no capture from the hook below, so its body shows how the composer draws a
  // framed window by itself.
  const Hwnd w = open("C:\\Apps\\a.exe", "Window", {100, 100, 500, 400});
  (void)w;
  // The program's own window is created on the loop thread, and run hands its handle back to the
  // test.
  LoopThread t;
  const Hwnd own = t.run([] {
    return create_window(WindowSpec{
        "VelMothBar", "bar", kWS_POPUP | kWS_VISIBLE, kWS_EX_TOPMOST, {800, 900, 1000, 1000}, 0, 0, {}});
  });
  // The hook answers for the program's own window alone; nullopt leaves the others to the
  // composer's drawing.
  set_window_capture([&](Hwnd h) -> std::optional<Image> {
    if (h != own) return std::nullopt;
    // The image is 200 x 100, the size of the window from (800, 900) to (1000, 1000), with four
    // bytes for each pixel.
    Image img{200, 100, std::vector<std::uint8_t>(200 * 100 * 4, 0)};
    for (std::size_t i = 0; i < img.rgba.size(); i += 4) img.rgba[i] = 255, img.rgba[i + 3] = 255;  // red
    return img;
  });
  const Image screen = compose_screen();
  // The hook refers to the local variable own, so it is removed before the test can return,
  // including through the asserts that follow.
  set_window_capture(nullptr);
  ASSERT_EQ(screen.width, 1920);
  ASSERT_EQ(screen.height, 1080);
  auto px = [&](int x, int y) {
    // Pixels lie row by row, four bytes each: (900, 950) starts at (950 x 1920 + 900) x 4 =
    // 7299600. The fixed 1920 relies on the width asserted above.
    const std::size_t i = (static_cast<std::size_t>(y) * 1920 + static_cast<std::size_t>(x)) * 4;
    return std::array<int, 3>{screen.rgba[i], screen.rgba[i + 1], screen.rgba[i + 2]};
  };
  EXPECT_EQ(px(900, 950), (std::array<int, 3>{255, 0, 0}));      // the capture at its window
  EXPECT_EQ(px(300, 300), (std::array<int, 3>{246, 246, 248}));  // a framed window's body
  // The point (1500, 100) lies outside both windows, whose right edges are at 500 and 1000.
  EXPECT_NE(px(1500, 100), px(300, 300));                        // wallpaper there

  const std::vector<std::uint8_t> png = encode_png(screen);
  // The size is asserted first because the next check reads the first eight bytes, the PNG
  // signature.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
            (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
  // An image without pixels encodes to no bytes at all, not to a file with just a header.
  EXPECT_TRUE(encode_png(Image{}).empty());
}

}  // namespace
}  // namespace velmoth::platform::desk
