// The imaging component as the stand-in serves it: real JPEG, PNG and BMP files decoded, scaled
// by area averaging, and damaged or unknown files refused with WIC's results.
#include "platform/imaging.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fuzz/picture_property.hpp"
#include "platform/com.hpp"
#include "platform/standin/picture_files.hpp"
#include "support/picture_files.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::platform {
namespace {

using test::Rgb;

// Builds small picture files in memory, writes them to the host folder and checks the pixels or
// error results that the imaging calls give for them. The fixture initialises COM first, since the
// calls fail on a thread without it. Its decode() helper runs the chain of decoding, conversion to
// bgr24, optional scaling and copying, and returns the first error met on the way. The fuzz seed
// test skips that chain and hands file bytes straight to the decoder.
constexpr Rgb kRed{200, 30, 30};
constexpr Rgb kBlue{20, 40, 210};

// Stores v with its lowest byte first, as BMP headers need: put32(s, 10, 66) writes 42 00 00 00 in
// hex from offset 10. The string must already reach at + 4 bytes, because nothing is grown.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 2 x 2 picture as a 32-bit top-down BMP with bit fields (alpha in the top byte), the way
// many programs save screenshots: red, blue / blue, red.
std::string bitfields_bmp() {
  // The 66 bytes are a 14-byte file header, a 40-byte info header and three 4-byte colour masks,
  // which is why the masks start at 54. The 16 bytes are four pixels of four bytes.
  std::string s(66 + 16, '\0');
  s[0] = 'B', s[1] = 'M';
  put32(s, 10, 66);
  put32(s, 14, 40);
  put32(s, 18, 2);
  // A negative height marks rows stored from the top down. A reader that took it as unsigned would
  // see 4,294,967,294 rows.
  put32(s, 22, static_cast<std::uint32_t>(-2));
  s[26] = 1, s[28] = 32;
  put32(s, 30, 3);  // BI_BITFIELDS
  put32(s, 54, 0x00FF0000), put32(s, 58, 0x0000FF00), put32(s, 62, 0x000000FF);
  // With the masks above, red 200, 30, 30 becomes FFC81E1E and blue 20, 40, 210 becomes FF1428D2.
  const std::uint32_t red = 0xFF000000u | (kRed.r << 16) | (kRed.g << 8) | kRed.b;
  const std::uint32_t blue = 0xFF000000u | (kBlue.r << 16) | (kBlue.g << 8) | kBlue.b;
  put32(s, 66, red), put32(s, 70, blue), put32(s, 74, blue), put32(s, 78, red);
  return s;
}

// A 3 x 1 picture with a four-colour palette at 8 bits a pixel; index 3 is beyond the palette
// entries in use (2) and reads black.
std::string paletted_bmp() {
  // Two palette entries of four bytes follow the 54 header bytes, so the pixels start at 62. The
  // single row has three index bytes and one of padding, since BMP rows fill whole groups of four
  // bytes.
  std::string s(54 + 8 + 4, '\0');
  s[0] = 'B', s[1] = 'M';
  put32(s, 10, 62);
  put32(s, 14, 40);
  put32(s, 18, 3);
  put32(s, 22, 1);
  s[26] = 1, s[28] = 8;
  put32(s, 46, 2);  // colours used
  // Palette entries are stored as blue, green, red and an unused byte.
  s[54] = static_cast<char>(kRed.b), s[55] = static_cast<char>(kRed.g), s[56] = static_cast<char>(kRed.r);
  s[58] = static_cast<char>(kBlue.b), s[59] = static_cast<char>(kBlue.g), s[60] = static_cast<char>(kBlue.r);
  // Index 1 is blue, 0 is red, and 3 lies past both entries.
  s[62] = 1, s[63] = 0, s[64] = 3;
  return s;
}

class ImagingTest : public test::StandinTest {
 protected:
  void SetUp() override { co_initialize_ex(kCOINIT_MULTITHREADED); }
  std::string file(const std::string& name, const std::string& bytes) {
    test::write_host(machine.host(name), bytes);
    return machine.win(name);
  }
  // Decoded, converted and scaled to w x h; the pixels as red, green, blue.
  std::expected<test::TestPicture, HResult> decode(const std::string& path, std::uint32_t w = 0,
                                                   std::uint32_t h = 0) {
    auto frame = wic_decode_frame(path);
    if (!frame) return std::unexpected(frame.error());
    auto source = wic_convert_format(*frame, WicPixelFormat::bgr24);
    if (!source) return std::unexpected(source.error());
    // A width of 0 keeps the picture's own size, and h is then ignored.
    if (w != 0) {
      auto scaled = wic_scale(*source, w, h, WicInterpolation::fant);
      if (!scaled) return std::unexpected(scaled.error());
      source = *scaled;
    }
    auto pixels = (*source)->copy_pixels();
    if (!pixels) return std::unexpected(pixels.error());
    // The pixels come as blue, green, red, so the outer two of each three are swapped. Walking the
    // buffer in threes relies on rows without padding; the i + 2 test also copes with an empty
    // buffer.
    for (std::size_t i = 0; i + 2 < pixels->size(); i += 3) std::swap((*pixels)[i], (*pixels)[i + 2]);
    return test::TestPicture{(*source)->width(), (*source)->height(), std::move(*pixels)};
  }
};

TEST_F(ImagingTest, EachFormatDecodesAtFullAndScaledSize) {
  const auto halves = test::halves(320, 160, kRed, kBlue);
  const struct {
    const char* name;
    std::string bytes;
    // JPEG is lossy and may be off by 12 in a channel; BMP and PNG must match exactly.
    int tolerance;
  } files[] = {
      {"a.bmp", test::bmp_file(halves), 0},
      {"a.png", test::png_file(halves), 0},
      {"a.jpg", test::jpeg_file(halves), 12},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = file(f.name, f.bytes);
    auto frame = wic_decode_frame(path);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ((*frame)->width(), 320u);
    EXPECT_EQ((*frame)->height(), 160u);
    // The sizes cover no scaling, a reduction by 8 both ways, and a wider but lower picture.
    for (const auto& [w, h] : {std::pair{320u, 160u}, std::pair{40u, 20u}, std::pair{640u, 100u}}) {
      auto p = decode(path, w, h);
      ASSERT_TRUE(p.has_value()) << w;
      ASSERT_EQ(p->w, w);
      ASSERT_EQ(p->h, h);
      // The columns stay clear of the seam in the middle, where scaling may blend the colours: at
      // width 40 they are 0, 10, 30 and 39, with the seam at 20.
      for (const auto& [x, want] : {std::pair{0u, kRed}, std::pair{w / 4, kRed}, std::pair{w * 3 / 4, kBlue},
                                    std::pair{w - 1, kBlue}}) {
        const Rgb got = p->at(x, h / 2);
        EXPECT_NEAR(got.r, want.r, f.tolerance) << w << " x " << x;
        EXPECT_NEAR(got.b, want.b, f.tolerance) << w << " x " << x;
      }
    }
  }
}

TEST_F(ImagingTest, BmpVariants) {
  auto fields = decode(file("f.bmp", bitfields_bmp()));
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->at(0, 0), kRed);
  EXPECT_EQ(fields->at(1, 0), kBlue);
  EXPECT_EQ(fields->at(0, 1), kBlue);
  auto paletted = decode(file("p.bmp", paletted_bmp()));
  ASSERT_TRUE(paletted.has_value());
  EXPECT_EQ(paletted->at(0, 0), kBlue);
  EXPECT_EQ(paletted->at(1, 0), kRed);
  EXPECT_EQ(paletted->at(2, 0), (Rgb{0, 0, 0}));
}

// Halving averages each 2 x 2 block exactly.
TEST_F(ImagingTest, ScalingAveragesTheAreaCovered) {
  const auto checker = test::make_picture(4, 2, [](std::uint32_t x, std::uint32_t y) {
    return (x + y) % 2 ? Rgb{0, 0, 0} : Rgb{200, 100, 50};
  });
  auto p = decode(file("c.png", test::png_file(checker)), 2, 1);
  ASSERT_TRUE(p.has_value());
  // Each 2 x 2 block holds two black pixels and two of 200, 100, 50. The sum for red is 400, and a
  // quarter of it is 100; green and blue give 50 and 25 the same way.
  EXPECT_EQ(p->at(0, 0), (Rgb{100, 50, 25}));
  EXPECT_EQ(p->at(1, 0), (Rgb{100, 50, 25}));
}

TEST_F(ImagingTest, RefusalsCarryWicResults) {
  const std::string jpeg = test::jpeg_file(test::halves(64, 64, kRed, kBlue));
  const std::string png = test::png_file(test::halves(64, 64, kRed, kBlue));
  std::string huge = test::bmp_file(test::halves(4, 4, kRed, kBlue));
  // Offset 18 holds the width. The file has far too few bytes for such rows as well, so the
  // expected result also shows that the size limit is checked before the pixel data.
  put32(huge, 18, 100000);  // wider than any picture we take
  std::string short_rows = test::bmp_file(test::halves(40, 40, kRed, kBlue));
  // The header still promises 40 full rows, but the last 10 bytes are gone.
  short_rows.resize(short_rows.size() - 10);
  const struct {
    const char* name;
    std::string bytes;
    HResult want;
  } cases[] = {
      {"text.png", "not a picture at all", kWINCODEC_ERR_COMPONENTNOTFOUND},
      {"empty.bmp", "", kWINCODEC_ERR_COMPONENTNOTFOUND},
      {"huge.bmp", huge, kWINCODEC_ERR_IMAGETOOLARGE},
      {"short.bmp", short_rows, kWINCODEC_ERR_BADIMAGE},
      {"cut.jpg", jpeg.substr(0, jpeg.size() / 3), kWINCODEC_ERR_BADIMAGE},
      {"cut.png", png.substr(0, png.size() - 20), kWINCODEC_ERR_BADIMAGE},
      {"head.jpg", jpeg.substr(0, 40), kWINCODEC_ERR_BADIMAGE},
  };
  // Data that matches no known format, an empty file included, gives COMPONENTNOTFOUND. A file
  // that starts like a known format and then breaks off gives BADIMAGE, even with only 40 bytes of
  // JPEG left.
  for (const auto& c : cases) {
    auto p = decode(file(c.name, c.bytes), 8, 8);
    ASSERT_FALSE(p.has_value()) << c.name;
    EXPECT_EQ(p.error(), c.want) << c.name;
  }
  EXPECT_EQ(wic_decode_frame(machine.win("missing.png")).error(), kHRESULT_FILE_NOT_FOUND);
  auto frame = wic_decode_frame(file("ok.png", png));
  ASSERT_TRUE(frame.has_value());
  // The scaler is called directly because decode() would take a width of 0 as a wish for no
  // scaling.
  EXPECT_EQ(wic_scale(*frame, 0, 8, WicInterpolation::fant).error(), kE_INVALIDARG);
}

// The fuzz seeds are pictures of every kind the readers take; they and every cut of them hold
// the readers' properties.
TEST(PictureFuzzSeeds, HoldTheReadersProperties) {
  int files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(VELMOTH_SOURCE_DIR) + "/tests/fuzz/picture_seeds")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The span only points into text, so text has to live as long as the checks below use it.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    EXPECT_TRUE(standin::decode_picture(bytes).has_value()) << entry.path();
    // The cuts start at 0, so empty input is tried too, and go up in steps of 7 bytes to keep the
    // run short.
    for (std::size_t cut = 0; cut <= bytes.size(); cut += 7)
      EXPECT_EQ(fuzz::picture_property_failure(bytes.first(cut)), "") << entry.path() << " cut at " << cut;
    ++files;
  }
  // Without this count an empty seed folder would let the test pass with nothing checked.
  EXPECT_GE(files, 5);
}

TEST(Imaging, NeedsCom) {
  std::expected<WicSource, HResult> got;
  // A new thread has not called co_initialize_ex, whatever other tests did on the main one. The
  // COM error also has to come before the path is looked at, or a missing file would be reported
  // instead.
  std::thread([&] { got = wic_decode_frame("C:\\nothing.png"); }).join();
  EXPECT_EQ(got.error(), kCO_E_NOTINITIALIZED);
}

}  // namespace
}  // namespace velmoth::platform
