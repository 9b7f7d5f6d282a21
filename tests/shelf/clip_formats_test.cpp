// What the clipboard history reads from bytes it did not write: index texts, DIBs from other
// programs, a page's HTML for a picture's name; and the thumbnail rule.
#include "shelf/clip_formats.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/png.hpp"
#include "fuzz/clip_input_property.hpp"
#include "shelf/clip_store.hpp"
#include "shelf/copied_picture.hpp"

namespace velmoth::test {
namespace {

using shelf::EntryKind;

TEST(ClipIndex, RoundTripKeepsTheHashExactAndTheTextIsCompact) {
  // The hashes are chosen to catch a detour through a double: 18446744073709551615 is the largest
  // 64-bit value, and 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold.
  // The second entry adds a negative time and an empty text.
  std::vector<shelf::ClipEntry> entries{
      {"ff-0", EntryKind::text, 1700000000000, true, 5, 18446744073709551615ull, "hello", 0, 0},
      {"ff-1", EntryKind::image, -1, false, 300, 9007199254740993ull, "", 3, 2}};
  const std::string text = shelf::clip_index_text(entries);
  // The keys have a fixed order and no spaces between them, and the hash is written as a plain
  // number, not as a string.
  EXPECT_TRUE(text.starts_with(
      R"([{"id":"ff-0","kind":"text","added":1700000000000,"pinned":true,"size":5,"hash":18446744073709551615,)"))
      << text;
  EXPECT_EQ(shelf::parse_clip_index(text), entries);
}

TEST(ClipIndex, ReaderRules) {
  // The required keys without their braces, so a case can put further keys before or after them.
  const std::string base = R"("id":"a-1","kind":"text","added":5,"size":2,"hash":7)";
  struct Case {
    std::string text;
    bool ok;
    const char* why;
  } cases[] = {
      {"[{" + base + "}]", true, "pinned, text, w and h default"},
      {"[{\"x\":[1]," + base + ",\"pinned\":true}]", true, "unknown keys are ignored"},
      {R"([["a-1","image",5,false,2,7]])", true, "an array of the first six"},
      {R"([["a-1","image",5,false,2,7,"",4,4,"more"]])", true, "extra array values are ignored"},
      {" [] \n", true, "white space around"},
      {R"([["a-1","image",5,false,2]])", false, "an array missing the hash"},
      {"[{" + base + ",\"size\":3}]", false, "a key twice"},
      {R"([{"id":"a-1","kind":"text","added":5,"size":2}])", false, "no hash"},
      {"[{" + std::string(R"("id":"a-1","kind":"file","added":5,"size":2,"hash":7)") + "}]", false,
       "another kind"},
      {"[{" + base + ",\"pinned\":1}]", false, "a number for a bool"},
      {"[{" + base + ",\"w\":4294967296}]", false, "w beyond 32 bits"},
      {R"([{"id":"a-1","kind":"text","added":5,"size":-2,"hash":7}])", false, "a negative size"},
      {R"([{"id":"a-1","kind":"text","added":5,"size":2,"hash":7.5}])", false, "a fraction"},
      {R"({"id":"a-1"})", false, "not an array"},
      {"[] x", false, "trailing content"},
      {"[1]", false, "an element that is neither"},
  };
  for (const auto& c : cases) EXPECT_EQ(shelf::parse_clip_index(c.text).has_value(), c.ok) << c.why;
  // The table tells only whether a text is accepted; this checks the values filled in for absent
  // keys: not pinned, an empty text and a size of 0 x 0.
  const auto defaults = shelf::parse_clip_index("[{" + base + "}]").value();
  EXPECT_EQ(defaults[0], (shelf::ClipEntry{"a-1", EntryKind::text, 5, false, 2, 7, "", 0, 0}));
}

TEST(ClipThumbnail, BoxAverageSizesAndEdges) {
  shelf::RgbPicture wide{2000, 1000, std::vector<std::uint8_t>(2000u * 1000u * 3, 9)};
  const auto t = shelf::clip_thumbnail(wide);
  // The sides are divided by the smallest whole k that brings the longer one to 72 or less,
  // rounding up. For 2000, k = 27 gives 75 and k = 28 gives 72; 1000 / 28 then rounds up to 36.
  EXPECT_EQ(std::pair(t.w, t.h), std::pair(72u, 36u));

  // 73 x 73, k = 2: the last column averages the single source column 72 of rows 0 and 1.
  shelf::RgbPicture odd{73, 73, std::vector<std::uint8_t>(73u * 73u * 3, 0)};
  // The red byte of pixel (x, y). Rows follow each other without padding, 73 x 3 bytes each.
  auto px = [&](std::uint32_t x, std::uint32_t y) { return odd.rgb.data() + (std::size_t{y} * 73 + x) * 3; };
  px(72, 0)[0] = 10;
  px(72, 1)[0] = 21;
  px(0, 0)[1] = 7;
  const auto s = shelf::clip_thumbnail(odd);
  ASSERT_EQ(std::pair(s.w, s.h), std::pair(37u, 37u));
  EXPECT_EQ(s.rgb[(0 * 37 + 36) * 3], 15);  // (10 + 21) / 2, rounded down
  EXPECT_EQ(s.rgb[1], 1);                   // 7 / 4
}

// A DIB of w x h with pixel (x, y) (top row first) coloured r = x, g = y, b = 200.
std::string dib(std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t compression = 0,
                std::array<std::uint32_t, 3> masks = {0xFF0000, 0xFF00, 0xFF}, std::uint32_t colours = 0) {
  // A negative height marks rows stored top first; only its size says how many rows there are.
  const std::uint32_t abs_h = static_cast<std::uint32_t>(h < 0 ? -h : h);
  // Each row is padded to a multiple of 4 bytes: 3 pixels at 24 bits are 9 bytes and take 12, 2
  // pixels are 6 and take 8.
  const std::size_t row = ((static_cast<std::size_t>(w) * bits + 31) / 8) & ~std::size_t{3};
  // The pixels follow the 40-byte header, the colour table at 4 bytes a colour and, for
  // compression 3 (bitfields), three 4-byte masks.
  const std::size_t start = 40 + 4 * colours + (compression == 3 ? 12 : 0);
  std::string out(start + row * abs_h, '\0');
  auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
  put(0, 40);
  put(4, static_cast<std::uint32_t>(w));
  put(8, static_cast<std::uint32_t>(h));
  out[12] = 1;
  out[14] = static_cast<char>(bits);
  put(16, compression);
  put(32, colours);
  if (compression == 3)
    for (int i = 0; i < 3; ++i) put(40 + 4 * static_cast<std::size_t>(i), masks[static_cast<std::size_t>(i)]);
  for (std::uint32_t y = 0; y < abs_h; ++y) {
    // A positive height stores the bottom row first, so with 2 rows the top one, y = 0, goes to
    // place 1.
    const std::uint32_t stored = h > 0 ? abs_h - 1 - y : y;
    for (std::int32_t x = 0; x < w; ++x) {
      char* p = out.data() + start + row * stored + static_cast<std::size_t>(x) * (bits / 8);
      // The bytes of a pixel lie blue, green, red. As green holds the row and red the column, a
      // decoded pixel tells where it came from.
      p[0] = static_cast<char>(200);
      p[1] = static_cast<char>(y);
      p[2] = static_cast<char>(x);
    }
  }
  return out;
}

TEST(DibToPng, AcceptsAndRefuses) {
  struct Case {
    std::string bytes;
    bool ok;
    const char* why;
  } cases[] = {
      {dib(3, 2, 24), true, "bottom-up 24-bit"},
      {dib(3, -2, 32), true, "top-down 32-bit"},
      {dib(2, 2, 32, 3), true, "bitfields with the standard masks"},
      {dib(2, 2, 32, 0, {}, 2), true, "a colour table before the pixels"},
      {dib(2, 2, 32, 3, {0xFF, 0xFF00, 0xFF0000}), false, "bitfields with other masks"},
      {dib(2, 2, 24, 3), false, "bitfields at 24 bits"},
      {dib(2, 2, 16), false, "16 bits a pixel"},
      {dib(20000, 1, 24).substr(0, 64), false, "20,000 wide"},
      {dib(3, 2, 24).substr(0, 50), false, "pixels cut short"},
      {dib(3, 2, 24).substr(0, 35), false, "shorter than a header"},
  };
  // The cuts are measured against the full 64 bytes of a 3 x 2 picture at 24 bits, 40 of header
  // and 2 rows of 12: 50 bytes end within the first row and 35 within the header.
  for (const auto& c : cases) EXPECT_EQ(shelf::dib_to_png(c.bytes).has_value(), c.ok) << c.why;

  // Colours used so large that header + 4 x colours wraps in 32 bits: refused, not read.
  std::string wrap = dib(2, 2, 24);
  const std::uint32_t huge = 0x3FFFFFF6;  // 40 + 4 * huge = 2^32
  std::memcpy(wrap.data() + 32, &huge, 4);
  EXPECT_FALSE(shelf::dib_to_png(wrap));

  // Rows come out top first whichever way they were stored.
  for (std::int32_t h : {2, -2}) {
    const auto png = shelf::dib_to_png(dib(3, h, 24)).value();
    const auto pic = shelf::decode_rgb_png(png.png).value();
    ASSERT_EQ(std::pair(pic.w, pic.h), std::pair(3u, 2u));
    // The top left pixel has x = 0 and y = 0, so 0, 0, 200 shows both that the top row came first
    // and that blue moved from first place to last.
    EXPECT_EQ((std::vector<int>{pic.rgb[0], pic.rgb[1], pic.rgb[2]}), (std::vector<int>{0, 0, 200})) << h;
    EXPECT_EQ(pic.rgb[(1 * 3 + 2) * 3 + 1], 1) << "row 1 is the second from the top, " << h;
  }
}

TEST(DecodeRgbPng, OnlyEightBitRgb) {
  // The same 12 bytes serve both pictures: 2 x 2 pixels of 3 bytes and 1 x 3 pixels of 4.
  const std::vector<std::uint8_t> px(12, 50);
  const auto rgb = encode_png_rgb(px, 2, 2);
  const auto rgba = encode_png_rgba(px, 1, 3);
  EXPECT_TRUE(shelf::decode_rgb_png(std::string(rgb.begin(), rgb.end())));
  EXPECT_FALSE(shelf::decode_rgb_png(std::string(rgba.begin(), rgba.end())));
  EXPECT_FALSE(shelf::decode_rgb_png("not a png"));
}

TEST(CopiedPictureName, FromThePage) {
  struct Case {
    std::string html;
    std::optional<std::string> name;
  } cases[] = {
      {R"(<p><IMG alt=x SRC="/path/Cat%20photo.JPG?w=300"></p>)", "cat photo"},
      {R"(<img src='https://a.example/pics/dog.png#top'>)", "dog"},
      {R"(<img src="https://a.example/pics/">)", "pics"},
      {R"(<img src="data:image/png;base64,AAAA">)", std::nullopt},
      {R"(<img src=/a/b.png>)", std::nullopt},
      {R"(<img src="/a/b.png)", std::nullopt},
      {R"(<p src="/a/b.png">)", std::nullopt},
      {R"(<img src="/a/%20%20.png">)", std::nullopt},
      {R"(<img src="/a/con.png">)", "_con"},
      {"<img src=\"/a/" + std::string(80, 'x') + ".png\">", std::string(60, 'x')},
      {"<img src=\"/a/name. .png\">", "name"},
  };
  for (const auto& c : cases) EXPECT_EQ(shelf::copied_picture_name(c.html), c.name) << c.html;
  // A colon is not allowed in a Windows file name, so the time is written with a dot. The time is
  // used only when the page gave no name.
  EXPECT_EQ(shelf::copied_picture_file_name(std::nullopt, "14:05"), "Copied picture 14.05.png");
  EXPECT_EQ(shelf::copied_picture_file_name(std::nullopt, std::nullopt), "Copied picture.png");
  EXPECT_EQ(shelf::copied_picture_file_name("cat photo", "14:05"), "cat photo.png");
}

TEST(ClipText, UnitsUpToTheFirstZero) {
  // Four UTF-16 units, low byte first: h, i, zero, x. The x lies behind the zero and must not
  // appear. The length is given because the literal holds zero bytes.
  const std::string hi{"h\0i\0\0\0x\0", 8};
  EXPECT_EQ(shelf::utf16_clip_text(hi), "hi");
  EXPECT_TRUE(shelf::text_has_content(hi));
  // A space, a tab, a line feed and a no-break space: text made of white space alone does not
  // count as content.
  EXPECT_FALSE(shelf::text_has_content(std::string{" \0\t\0\n\0\xA0\0", 8}));
  EXPECT_TRUE(shelf::text_has_content(std::string{"\x00\xD8", 2})) << "a lone surrogate";
  EXPECT_EQ(shelf::utf16_clip_text(std::string{"a\0b", 3}), "a") << "an odd last byte is ignored";
}

TEST(ClipInputSeeds, HoldTheFuzzProperties) {
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VELMOTH_SOURCE_DIR) +
                                                               "/tests/fuzz/clip_input_seeds")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    // Each seed is run whole and cut in half, so every kind of input is also met broken off at an
    // arbitrary byte. An empty answer means the properties held.
    for (std::size_t cut : {bytes.size(), bytes.size() / 2})
      EXPECT_EQ(fuzz::clip_input_property_failure(std::string_view(bytes).substr(0, cut)), "")
          << entry.path() << " cut at " << cut;
  }
}

}  // namespace
}  // namespace velmoth::test
