// Where a click on the simulated desktop lands: the topmost shown window under the point that
// does not let clicks through.
#include <gtest/gtest.h>

#include "desk_fixture.hpp"

namespace velmoth::platform::desk {
namespace {

using Clicks = DeskTest;

// Two windows overlap at 150,150, and the upper one loses and regains one property at a time.
// Every loss must send the click to the window below, and every return must bring it back.
TEST_F(Clicks, AClickReachesTheTopmostShownWindowThereUnlessItIsClickThrough) {
  const Hwnd below = open("C:\\Apps\\below.exe", "Below", {0, 0, 800, 600});
  control::FakeWindow glass;
  glass.exe = "C:\\Apps\\glass.exe";
  glass.title = "Glass";
  glass.rect = {100, 100, 400, 300};
  glass.topmost = true;
  glass.ex_style = kWS_EX_LAYERED;
  const Hwnd above = control::open_window(glass);

  EXPECT_EQ(control::click_target({150, 150}), above) << "layered alone still takes clicks";
  EXPECT_EQ(control::click_target({399, 299}), above);
  // Rectangles hold left, top, right and bottom, with right and bottom excluded: the glass covers
  // x from 100 to 399, so 400 belongs to the window below.
  EXPECT_EQ(control::click_target({400, 299}), below) << "the right edge is outside";

  // As in Win32, the previous style is returned. It was layered, so zero would mean failure.
  ASSERT_NE(set_window_long(above, kGWL_EXSTYLE, kWS_EX_LAYERED | kWS_EX_TRANSPARENT), 0);
  EXPECT_EQ(control::click_target({150, 150}), below);
  set_window_long(above, kGWL_EXSTYLE, kWS_EX_LAYERED);
  EXPECT_EQ(control::click_target({150, 150}), above);

  struct Case {
    const char* name;
    std::function<void()> hide, unhide;
  } cases[] = {
      {"hidden", [&] { control::show(above, kSW_HIDE); }, [&] { control::show(above, kSW_SHOWNOACTIVATE); }},
      {"minimised", [&] { control::show(above, kSW_MINIMIZE); }, [&] { control::show(above, kSW_RESTORE); }},
      {"cloaked", [&] { control::cloak(above, true); }, [&] { control::cloak(above, false); }},
  };
  // The cases share one window, so each must undo its change before the next begins.
  for (const Case& c : cases) {
    c.hide();
    EXPECT_EQ(control::click_target({150, 150}), below) << c.name;
    c.unhide();
    EXPECT_EQ(control::click_target({150, 150}), above) << c.name;
  }
  EXPECT_EQ(control::click_target({-9000, -9000}), 0);
}

}  // namespace
}  // namespace velmoth::platform::desk
