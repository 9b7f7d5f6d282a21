// The setup and terminal windows as they are built, the designer's size, and the build-support
// answer of win_build_state.
#include "app/program_windows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "app/browser_args.hpp"
#include "app/life_cycle_commands.hpp"

namespace velmoth {
namespace {

TEST(ProgramWindows, TheTerminalOpensAtAClaudeTabOnlyWhenAskedAndCarriesItsOwnIcon) {
  // The two calls differ in both the flag and the build: 22631 must come back without an init
  // script, while 19045 must carry the Windows 10 marker script.
  const auto plain = terminal_window_spec("https://velmoth.localhost", false, 22631);
  const auto claude = terminal_window_spec("https://velmoth.localhost", true, 19045);
  EXPECT_EQ(plain.url, "https://velmoth.localhost/terminal.html#");
  EXPECT_EQ(claude.url, "https://velmoth.localhost/terminal.html#claude");
  EXPECT_EQ(plain.init_script, "");
  EXPECT_EQ(claude.init_script, kWin10MarkerScript);
  EXPECT_EQ(plain.title, "Larkspan Terminal");
  EXPECT_EQ((std::array{plain.width, plain.height, plain.min_width, plain.min_height}),
            (std::array{1120, 720, 480, 320}));
  EXPECT_TRUE(plain.frameless && plain.resizable && plain.visible);
  EXPECT_EQ(plain.browser_args, kFullBrowserArgs);
  EXPECT_FALSE(plain.data_folder);

  ASSERT_TRUE(plain.icon && plain.icon->rgba);
  EXPECT_EQ(plain.icon->width, 256);
  EXPECT_EQ(plain.icon->height, 256);
  const auto& px = *plain.icon->rgba;
  // 256 x 256 pixels of four bytes make 262144. The size is asserted because the lambda and the
  // loop below index the buffer without a bounds check.
  ASSERT_EQ(px.size(), 262144u);
  // Pixels lie row by row with alpha as the last of four bytes, so (128, 128) reads byte (128 *
  // 256 + 128) * 4 + 3 = 131587.
  auto alpha = [&](int x, int y) { return px[(static_cast<std::size_t>(y) * 256 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);        // the tile's rounded corner is see-through
  EXPECT_EQ(alpha(128, 128), 255);  // its middle is drawn
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i < px.size(); i += 4)
    if (px[i + 3]) colours.insert(px[i] << 16 | px[i + 1] << 8 | px[i + 2]);
  EXPECT_GE(colours.size(), 3u);  // tile, prompt and cursor
}

TEST(ProgramWindows, TheSetupWindowHasWindowsOwnFrameAndAFixedSize) {
  const auto spec = setup_window_spec("https://velmoth.localhost");
  EXPECT_EQ(spec.url, "https://velmoth.localhost/setup.html#");
  EXPECT_EQ(spec.title, "Larkspan setup");
  EXPECT_EQ(spec.width, 560);
  EXPECT_EQ(spec.height, 640);
  EXPECT_FALSE(spec.resizable);
  EXPECT_FALSE(spec.frameless);
  EXPECT_TRUE(spec.visible);
  EXPECT_EQ(spec.browser_args, kFullBrowserArgs);
}

TEST(ProgramWindows, TheDesignerIsEightyPercentOfTheWorkAreaAtMostFourteenFortyByNineHundred) {
  auto work = [](unsigned w, unsigned h) {
    // The monitor is 40 taller than its work area and keeps scale 1.0, so the cases hold only if
    // the size comes from the work area and the scale argument: 80 percent of 728 is 582, of 768
    // it would be 614.
    return platform::MonitorInfo{"M", 0, 0, w, h + 40, 0, 0, w, h, 1.0};
  };
  struct Case {
    std::optional<platform::MonitorInfo> m;
    double scale;
    LogicalSize target;
  };
  // 1366 x 728 gives 1092.8 x 582.4, rounded to 1093 x 582; 2732 x 1456 at scale 2 is the same
  // logical area. With no monitor the upper bound itself is the answer.
  const Case cases[] = {
      {work(2560, 1400), 1.0, {1440, 900}},
      {work(1366, 728), 1.0, {1093, 582}},
      {work(2732, 1456), 2.0, {1093, 582}},
      {std::nullopt, 1.5, {1440, 900}},
  };
  for (const auto& c : cases) EXPECT_EQ(workshop_size(c.m, c.scale), c.target);

  struct Grow {
    platform::WindowRect inner;
    double scale;
    LogicalSize target;
    bool grows;
  };
  // The inner size is divided by the scale before it is compared, so 2880 x 1800 at scale 2 is
  // exactly 1440 x 900. One side two pixels short is enough to grow: 1091 against 1093, or 580
  // against 582.
  const Grow grows[] = {
      {{0, 0, 1152, 749}, 1.0, {1440, 900}, true},
      {{0, 0, 1092, 600}, 1.0, {1093, 582}, false},  // within a pixel of the width
      {{0, 0, 1091, 600}, 1.0, {1093, 582}, true},
      {{0, 0, 1200, 580}, 1.0, {1093, 582}, true},
      {{0, 0, 2880, 1800}, 2.0, {1440, 900}, false},
  };
  for (const auto& g : grows)
    EXPECT_EQ(below_workshop_size(g.inner, g.scale, g.target), g.grows)
        << g.inner.width << "x" << g.inner.height;
}

TEST(LifeCycleCommands, WinBuildStateSaysWhetherTheBuildWasTestedAndIsWindowsTen) {
  struct Case {
    std::uint32_t build;
    bool untested, win10;
  };
  // Of the nonzero builds here, those other than 26300 count as untested, and Windows 10 ends at
  // 21999. Build 0, an unreadable build number, sets neither flag.
  const Case cases[] = {{26300, false, false}, {22631, true, false}, {22000, true, false},
                        {21999, true, true},   {19045, true, true},  {0, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(win_build_state(c.build),
              Json({{"build", c.build}, {"newest", 26300}, {"untested", c.untested}, {"win10", c.win10}}))
        << c.build;
  }
}

}  // namespace
}  // namespace velmoth
