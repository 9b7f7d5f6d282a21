// The desk's DWM thumbnails: who may register one, what the calls answer, and how a thumbnail
// shows in the screen picture (the source's picture scaled into the rectangle, at its opacity).
#include <gtest/gtest.h>

#include "desk_fixture.hpp"
#include "platform/dwm_thumbnail.hpp"
#include "platform/standin/desk/picture.hpp"
#include "platform/standin/desk/thumbnail_control.hpp"

namespace velmoth::platform::desk {
namespace {

// The destination is a 300 x 200 popup of this process at (1400, 850) and the source is another
// program's 1280 x 800 window, so each test starts with a pair that may be registered.
class Thumbnails : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    // Tests count the registered thumbnails and read entry 0, so one left by an earlier test would
    // break them.
    control::reset_thumbnails();
    own_ = create_window(
        WindowSpec{"VelMothTest", "preview", kWS_POPUP | kWS_VISIBLE, 0, {1400, 850, 1700, 1050}, 0, 0, {}});
    source_ = open("C:\\Apps\\editor.exe", "Editor", Rect{0, 0, 1280, 800});
  }
  void TearDown() override {
    // The picture test installs a capture that holds this fixture's `this`, so it must be gone
    // before the fixture is.
    set_window_capture({});
    control::reset_thumbnails();
    destroy_window(own_);
    DeskTest::TearDown();
  }
  static Rgba pixel(const Image& img, std::int32_t x, std::int32_t y) {
    // Rows run from the top, four bytes a pixel, and y is widened before it is multiplied. Nothing
    // checks the bounds: the point must lie inside the picture.
    const std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
    return Rgba{p[0], p[1], p[2], p[3]};
  }
  Hwnd own_ = 0;
  Hwnd source_ = 0;
};

TEST_F(Thumbnails, RegistrationNeedsAnOwnDestinationAndAnotherTopLevelSource) {
  const Hwnd other = open("C:\\Apps\\viewer.exe", "Viewer");
  struct Case {
    const char* what;
    Hwnd destination, source;
    bool ok;
  } cases[] = {
      {"own window showing another program's", own_, source_, true},
      {"destination of another program", other, source_, false},
      {"source is the destination", own_, own_, false},
      {"no such source", own_, 0x7fff0, false},
      {"no such destination", 0x7fff0, source_, false},
  };
  for (const Case& c : cases) {
    const auto got = dwm_register_thumbnail(c.destination, c.source);
    EXPECT_EQ(got.has_value(), c.ok) << c.what;
    if (!got) {
      EXPECT_EQ(got.error(), kE_INVALIDARG) << c.what;
    }
  }
  // The loop never unregisters, so the one accepted case is still here, and the four refused calls
  // must have added nothing.
  ASSERT_EQ(control::thumbnails().size(), 1u);
  EXPECT_EQ(control::thumbnails()[0].source, source_);
}

TEST_F(Thumbnails, PropertiesFollowTheFlagsAndCallsOnAGoneThumbnailFail) {
  const auto thumb = dwm_register_thumbnail(own_, source_);
  ASSERT_TRUE(thumb);
  const auto size = dwm_query_thumbnail_source_size(*thumb);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->cx, 1280);
  EXPECT_EQ(size->cy, 800);

  DwmThumbnailProperties props;
  props.flags = kDWM_TNP_RECTDESTINATION | kDWM_TNP_VISIBLE;
  props.destination = Rect{4, 6, 116, 76};
  props.opacity = 9;  // not in the flags: left as it was
  props.visible = false;
  EXPECT_EQ(dwm_update_thumbnail_properties(*thumb, props), kS_OK);
  auto view = control::thumbnails().at(0);
  EXPECT_EQ(view.rect, (Rect{4, 6, 116, 76}));
  // 255 is the opacity a thumbnail has before any update names it.
  EXPECT_EQ(view.opacity, 255);
  EXPECT_FALSE(view.visible);

  // Closing the source ends the size query but not the registration: the first unregister still
  // succeeds, and only after it do calls on the thumbnail answer invalid argument.
  control::close_window(source_);
  EXPECT_FALSE(dwm_query_thumbnail_source_size(*thumb));
  EXPECT_EQ(dwm_unregister_thumbnail(*thumb), kS_OK);
  EXPECT_EQ(dwm_unregister_thumbnail(*thumb), kE_INVALIDARG);
  EXPECT_EQ(dwm_update_thumbnail_properties(*thumb, props), kE_INVALIDARG);
  EXPECT_TRUE(control::thumbnails().empty());
}

TEST_F(Thumbnails, InjectedFailureRefusesRegistrationForThatSourceOnly) {
  const Hwnd other = open("C:\\Apps\\viewer.exe", "Viewer");
  control::fail_thumbnail_registration(true, source_);
  const auto refused = dwm_register_thumbnail(own_, source_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kE_FAIL);
  EXPECT_TRUE(dwm_register_thumbnail(own_, other));
  control::fail_thumbnail_registration(false);
  EXPECT_TRUE(dwm_register_thumbnail(own_, source_));
}

TEST_F(Thumbnails, ThePictureShowsTheSourceScaledIntoTheRectangleAtItsOpacity) {
  // The destination's own picture: plain black, so whatever the thumbnail adds shows.
  set_window_capture([this](Hwnd h) -> std::optional<Image> {
    if (h != own_) return std::nullopt;
    Image img{300, 200, std::vector<std::uint8_t>(300 * 200 * 4, 0)};
    // The zero fill leaves alpha at 0 too, so every fourth byte is raised to make the black
    // opaque.
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    return img;
  });
  const auto thumb = dwm_register_thumbnail(own_, source_);
  ASSERT_TRUE(thumb);
  DwmThumbnailProperties props;
  props.flags = kDWM_TNP_RECTDESTINATION | kDWM_TNP_OPACITY | kDWM_TNP_VISIBLE;
  props.destination = Rect{20, 20, 148, 100};  // 1280 x 800 at a tenth
  props.visible = true;

  // The middle of the scaled window is its light body; outside the rectangle stays black.
  struct Case {
    std::uint8_t opacity;
    bool visible;
    // Over black the red scales with opacity: 180 to 255 at full becomes about 90 to 128 at 128,
    // which the 80 to 160 band holds with some slack. Hidden or at opacity 0 it must be exactly 0.
    int least, most;  // the red channel at the middle of the rectangle
  } cases[] = {{255, true, 180, 255}, {128, true, 80, 160}, {255, false, 0, 0}, {0, true, 0, 0}};
  for (const Case& c : cases) {
    props.opacity = c.opacity;
    props.visible = c.visible;
    ASSERT_EQ(dwm_update_thumbnail_properties(*thumb, props), kS_OK);
    const Image screen = compose_screen();
    // The window's corner plus (84, 70), a point inside the rectangle that maps back to (640, 500)
    // in the source: (84 - 20) * 10 and (70 - 20) * 10.
    const Rgba inside = pixel(screen, 1400 + 84, 850 + 70);
    EXPECT_GE(inside.r, c.least) << int(c.opacity) << " " << c.visible;
    EXPECT_LE(inside.r, c.most) << int(c.opacity) << " " << c.visible;
    // (200, 150) is still within the 300 x 200 window but beyond the rectangle's far corner (148,
    // 100), so a thumbnail drawn too large would show here.
    const Rgba outside = pixel(screen, 1400 + 200, 850 + 150);
    EXPECT_EQ(outside.r, 0);
  }
}

}  // namespace
}  // namespace velmoth::platform::desk
