// Icons to PNG: the pixel conversion, PNG output decoded back, icons with and without alpha,
// and shell-item pictures.
#include "core/icons.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include "platform/standin/shell_image_control.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

struct Decoded {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// Uses libpng's simplified reading: begin reads the header, then the format is set, and only then
// can the buffer be sized and filled. Setting the format later would leave the size and the byte
// order wrong.
Decoded decode(const PngBytes& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Decoded out;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return out;
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, so pixel (x, y) starts at byte (y * width + x) *
  // 4.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return {};
  out.width = image.width, out.height = image.height;
  return out;
}

TEST(RgbaFromBgra, ConvertsPremultipliedPixels) {
  struct Case {
    std::array<std::uint8_t, 4> bgra, rgba;
    const char* what;
  };
  // Blue and red swap places, and a partly transparent colour c with alpha a becomes (c * 255 + a
  // / 2) / a in whole numbers. In the first case blue 64 at alpha 128 gives (16320 + 64) / 128 =
  // 128, and red 16 gives 4144 / 128 = 32.
  const Case cases[] = {
      {{64, 32, 16, 128}, {32, 64, 128, 128}, "un-premultiplied with rounding"},
      {{10, 20, 30, 255}, {30, 20, 10, 255}, "opaque: colour kept"},
      {{10, 20, 30, 0}, {30, 20, 10, 0}, "transparent: colour kept"},
      {{200, 1, 100, 100}, {255, 3, 255, 100}, "colour above alpha capped at 255"},
      {{1, 1, 1, 3}, {85, 85, 85, 3}, "(1*255 + 1) / 3"},
      {{1, 0, 0, 2}, {0, 0, 128, 2}, "(1*255 + 1) / 2 = 128"},
  };
  for (const auto& c : cases) {
    // Beside an opaque pixel so that the picture carries alpha.
    std::vector<std::uint8_t> px(c.bgra.begin(), c.bgra.end());
    // Alpha is judged over the whole buffer. Without this pixel, the case with alpha 0 would count
    // as a picture without alpha and come back opaque, as the last check of this test shows.
    px.insert(px.end(), {0, 0, 0, 255});
    rgba_from_bgra(px);
    EXPECT_EQ(std::vector<std::uint8_t>(px.begin(), px.begin() + 4),
              std::vector<std::uint8_t>(c.rgba.begin(), c.rgba.end()))
        << c.what;
  }
  std::vector<std::uint8_t> no_alpha = {1, 2, 3, 0, 4, 5, 6, 0};
  rgba_from_bgra(no_alpha);
  EXPECT_EQ(no_alpha, (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 255})) << "all-zero alpha: opaque";
}

TEST(EncodePng, DecodesBackToTheSamePixels) {
  std::vector<std::uint8_t> rgba;
  // Pixel 0 has alpha 0 but colour 0, 255, 3, so an encoder that dropped hidden colour would fail
  // the comparison. Unequal sides, 7 by 5, would expose swapped dimensions.
  for (int i = 0; i < 7 * 5; ++i)
    rgba.insert(rgba.end(), {std::uint8_t(i * 7), std::uint8_t(255 - i), 3, std::uint8_t(i * 5)});
  const PngBytes png = encode_png_rgba(rgba, 7, 5);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
            (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
  // The colour type follows 8 signature bytes, 8 bytes of chunk length and type, 4 of width, 4 of
  // height and 1 of bit depth: 8 + 8 + 4 + 4 + 1 = 25.
  EXPECT_EQ(png[25], 6) << "colour type 6";
  const Decoded back = decode(png);
  EXPECT_EQ(back.width, 7u);
  EXPECT_EQ(back.height, 5u);
  EXPECT_EQ(back.rgba, rgba);
}

// Builds a square icon of one BGRA colour, with the mask chosen per pixel: true writes 1, which
// marks the pixel transparent when the colour has no alpha. The caller owns the handle and has to
// destroy it.
platform::Hicon make_icon(int size, std::array<std::uint8_t, 4> bgra, auto mask_at) {
  std::vector<std::uint8_t> colour, mask;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      colour.insert(colour.end(), bgra.begin(), bgra.end());
      mask.push_back(mask_at(x, y) ? 1 : 0);
    }
  return platform::create_icon(size, size, colour, mask);
}

TEST(IconPng, TransparentIconWithWhiteMaskStaysTransparent) {
  // All alpha bytes are 0, which rgba_from_bgra by itself would turn opaque. Here the mask has to
  // decide, and no pixel may become visible.
  const auto icon = make_icon(32, {0, 0, 0, 0}, [](int, int) { return true; });
  const auto png = icon_png(icon, 32);
  ASSERT_TRUE(png);
  const Decoded d = decode(*png);
  ASSERT_EQ(d.width, 32u);
  // Starts at byte 3 and steps by 4, so only alpha bytes are visited.
  for (std::size_t i = 3; i < d.rgba.size(); i += 4) ASSERT_EQ(d.rgba[i], 0) << "pixel " << i / 4;
  platform::destroy_icon(icon);
}

TEST(IconPng, ClassicIconTakesAlphaFromItsMask) {
  // Left half opaque (black mask), right half transparent (white mask); red colour, no alpha.
  const auto icon = make_icon(16, {0, 0, 200, 0}, [](int x, int) { return x >= 8; });
  const auto png = icon_png(icon, 16);
  ASSERT_TRUE(png);
  const Decoded d = decode(*png);
  ASSERT_EQ(d.width, 16u);
  // The row length of 16 holds only because the width was asserted just before.
  const auto at = [&](int x, int y) { return &d.rgba[(y * 16 + x) * 4]; };
  EXPECT_EQ(at(2, 5)[3], 255);
  EXPECT_EQ(at(2, 5)[0], 200) << "red in the red channel";
  EXPECT_EQ(at(12, 5)[3], 0);
  platform::destroy_icon(icon);
}

TEST(IconPng, AlphaIconIsScaledToTheAskedSizeAndBadHandlesGiveNothing) {
  // Blue 255 at alpha 128 is about 128 once premultiplied, and (128 * 255 + 64) / 128 = 255 brings
  // it back.
  const auto icon = make_icon(16, {255, 0, 0, 128}, [](int, int) { return false; });
  const auto png = icon_png(icon, 64);
  ASSERT_TRUE(png);
  const Decoded d = decode(*png);
  EXPECT_EQ(d.width, 64u);
  EXPECT_EQ(d.rgba[2], 255) << "blue, straight again after premultiplied drawing";
  EXPECT_EQ(d.rgba[3], 128);
  platform::destroy_icon(icon);
  EXPECT_FALSE(icon_png(icon, 32)) << "destroyed icon";
}

class ShellItemPngTest : public test::StandinTest {
 protected:
  // Registered pictures live outside the test object, so without this they would still answer in
  // the next test.
  void TearDown() override { platform::standin::clear_shell_item_pictures(); }
};

TEST_F(ShellItemPngTest, MissingPathGivesNothing) {
  EXPECT_FALSE(shell_item_png(machine.win("nope.txt"), 96,
                              platform::kSIIGBF_BIGGERSIZEOK | platform::kSIIGBF_ICONONLY));
}

TEST_F(ShellItemPngTest, FilesAndFoldersGetPicturesOfTheAskedSize) {
  test::write_host(machine.host("docs/report.pdf"), "%PDF");
  for (const auto& path : {machine.win("docs"), machine.win("docs/report.pdf")}) {
    const auto png = shell_item_png(path, 96, platform::kSIIGBF_BIGGERSIZEOK | platform::kSIIGBF_ICONONLY);
    ASSERT_TRUE(png) << path;
    const Decoded d = decode(*png);
    EXPECT_EQ(d.width, 96u);
    bool opaque = false, clear = false;
    // Both ends of the alpha range must occur: an empty picture fails on opaque, a filled square
    // on clear.
    for (std::size_t i = 3; i < d.rgba.size(); i += 4) opaque |= d.rgba[i] == 255, clear |= d.rgba[i] == 0;
    EXPECT_TRUE(opaque && clear) << "a shape on a transparent ground: " << path;
  }
}

TEST_F(ShellItemPngTest, BiggerSizeOkKeepsTheBitmapsOwnSize) {
  platform::DibPixels picture{128, 128, std::vector<std::uint8_t>(128 * 128 * 4, 0)};  // no alpha
  // No file is written at this path; the registered picture alone answers for it.
  platform::standin::set_shell_item_picture("C:\\Apps\\thumb.jpg", picture);
  const auto png = shell_item_png("C:\\Apps\\thumb.jpg", 256, platform::kSIIGBF_BIGGERSIZEOK);
  ASSERT_TRUE(png);
  const Decoded d = decode(*png);
  EXPECT_EQ(d.width, 128u);
  EXPECT_EQ(d.height, 128u);
  EXPECT_EQ(d.rgba[3], 255) << "a thumbnail without alpha is opaque";
  // Without the flag the picture is made the size asked for.
  EXPECT_EQ(decode(*shell_item_png("C:\\Apps\\thumb.jpg", 256, 0)).width, 256u);
}

TEST_F(ShellItemPngTest, PictureFilesGiveTheirOwnThumbnail) {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 400; ++x)
      rgba.insert(rgba.end(), {std::uint8_t(x < 200 ? 255 : 0), 0, std::uint8_t(x < 200 ? 0 : 255), 255});
  // Fitting 400 by 100 into 256 gives a height of 100 * 256 / 400 = 64. The two coloured halves
  // show that the picture is not mirrored.
  const PngBytes picture = encode_png_rgba(rgba, 400, 100);
  test::write_host(machine.host("shot.png"), std::string(picture.begin(), picture.end()));
  const Decoded thumb = decode(*shell_item_png(machine.win("shot.png"), 256, platform::kSIIGBF_BIGGERSIZEOK));
  EXPECT_EQ(thumb.width, 256u);
  EXPECT_EQ(thumb.height, 64u) << "aspect kept";
  EXPECT_EQ(thumb.rgba[0], 255) << "red on the left";
  // Pixel 255 is the last one of the first row, and offset 2 is its blue byte.
  EXPECT_EQ(thumb.rgba[(255) * 4 + 2], 255) << "blue on the right";
  // The icon of the same file is the file type's picture, square.
  EXPECT_EQ(decode(*shell_item_png(machine.win("shot.png"), 96,
                                   platform::kSIIGBF_BIGGERSIZEOK | platform::kSIIGBF_ICONONLY))
                .height,
            96u);
}

TEST_F(ShellItemPngTest, ThumbnailJobAnswersThroughItsReply) {
  // This content cannot be decoded as a picture, yet the job must still answer with one 256 wide.
  test::write_host(machine.host("shot.png"), "not really a png");
  auto reply = std::make_shared<com_detail::Reply<std::optional<PngBytes>>>();
  ASSERT_TRUE(com_sta_worker().submit(shell_thumb_job(machine.win("shot.png"), reply)));
  const auto answer = reply->wait();
  // There are two layers: the outer optional is empty when the job was dropped, the inner one
  // holds the picture if there is one.
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ(decode(**answer).width, 256u);

  // Dropped without running, the job answers none.
  auto dropped = std::make_shared<com_detail::Reply<std::optional<PngBytes>>>();
  { auto job = shell_thumb_job(machine.win("shot.png"), dropped); }
  EXPECT_EQ(dropped->wait(), std::nullopt);
}

}  // namespace
}  // namespace velmoth
