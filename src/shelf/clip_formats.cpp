/*
 * Converts raw clipboard bytes into PNG pictures, UTF-8 text and file names, and shrinks decoded
 * pictures to thumbnails. A bitmap goes through dib_to_png, whose 8-bit RGB output has the form
 * decode_rgb_png accepts; the decoded rows can then feed clip_thumbnail. Both text functions share
 * units_of, so they agree on where a text ends. Nothing is kept between calls, and a refusal comes
 * back as an empty optional.
 */
#include "shelf/clip_formats.hpp"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "base/png.hpp"
#include "base/text.hpp"
#include "shelf/shelf_record.hpp"

namespace velmoth::shelf {
namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::size_t kMaxNameChars = 60;

// Little-endian, built from the highest byte down: 28 00 00 00 (hex) gives 40. Nothing is
// bounds-checked here, so the caller must have made sure that four bytes exist at `at`.
std::uint32_t u32_at(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}
std::uint16_t u16_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

// The units up to the first 0 (an odd last byte ignored).
std::u16string units_of(std::string_view bytes) {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t u = u16_at(bytes, i);
    if (u == 0) break;
    out.push_back(u);
  }
  return out;
}

bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

}  // namespace

std::optional<RgbPicture> decode_rgb_png(std::string_view png) {
  // libpng expects a zeroed structure with its version set. Only the header is read at first, so
  // an oversized picture is refused before a buffer is sized for it.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  // The simplified reader reports the file's own form: plain colour, no alpha, no palette and
  // 8-bit samples is exactly colour type 2 at depth 8.
  if (image.format != PNG_FORMAT_RGB || image.width == 0 || image.height == 0 ||
      image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
    png_image_free(&image);
    return std::nullopt;
  }
  RgbPicture out{image.width, image.height, {}};
  out.rgb.resize(std::size_t{image.width} * image.height * 3);
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

RgbPicture clip_thumbnail(const RgbPicture& p) {
  // Rounding up keeps the longer side within the limit: 1000 x 500 gives k = (1000 + 71) / 72 = 14
  // and a thumbnail of 72 x 36.
  const std::uint32_t k =
      std::max<std::uint32_t>(1, (std::max(p.w, p.h) + kClipThumbSide - 1) / kClipThumbSide);
  RgbPicture t{(p.w + k - 1) / k, (p.h + k - 1) / k, {}};
  t.rgb.resize(std::size_t{t.w} * t.h * 3);
  for (std::uint32_t y = 0; y < t.h; ++y) {
    const std::uint32_t y1 = std::min(y * k + k, p.h);
    for (std::uint32_t x = 0; x < t.w; ++x) {
      const std::uint32_t x1 = std::min(x * k + k, p.w);
      std::uint64_t sum[3] = {0, 0, 0};
      for (std::uint32_t sy = y * k; sy < y1; ++sy)
        for (std::uint32_t sx = x * k; sx < x1; ++sx)
          for (int c = 0; c < 3; ++c) sum[c] += p.rgb[(std::size_t{sy} * p.w + sx) * 3 + c];
      // Blocks at the edges are smaller, so the divisor is the real pixel count: the last block of
      // a 1000 x 500 picture starts at 994, 490 and holds 6 x 10 = 60.
      const std::uint64_t n = std::uint64_t{y1 - y * k} * (x1 - x * k);
      for (int c = 0; c < 3; ++c)
        t.rgb[(std::size_t{y} * t.w + x) * 3 + c] = static_cast<std::uint8_t>(sum[c] / n);
    }
  }
  return t;
}

std::optional<DibPng> dib_to_png(std::string_view dib) {
  const std::uint64_t n = dib.size();
  if (n < 36) return std::nullopt;
  const auto header = static_cast<std::uint64_t>(u32_at(dib, 0));
  const auto width = static_cast<std::int32_t>(u32_at(dib, 4));
  const auto height = static_cast<std::int32_t>(u32_at(dib, 8));
  const std::uint16_t bits = u16_at(dib, 14);
  const std::uint32_t compression = u32_at(dib, 16);
  const auto colours = static_cast<std::uint64_t>(u32_at(dib, 32));
  if (width < 1 || width > static_cast<std::int32_t>(kMaxPictureSide) || header < 40) return std::nullopt;
  // Widened before negating, since the lowest 32-bit value has no positive counterpart in 32 bits.
  const std::int64_t abs_height = height < 0 ? -static_cast<std::int64_t>(height) : height;
  if (height == 0 || abs_height > kMaxPictureSide) return std::nullopt;
  if (bits != 24 && bits != 32) return std::nullopt;
  if (compression == kBiBitfields) {
    // The masks take bytes 40 to 51, hence the 52. Other masks are refused because the copy loop
    // below reads fixed byte positions and never applies them.
    if (bits != 32 || n < 52 || u32_at(dib, 40) != 0xFF0000 || u32_at(dib, 44) != 0xFF00 ||
        u32_at(dib, 48) != 0xFF)
      return std::nullopt;
  } else if (compression != kBiRgb) {
    return std::nullopt;
  }
  std::uint64_t start = header + 4 * colours;
  // After a 40-byte header the masks are 12 extra bytes; longer headers already contain them at
  // the same offsets.
  if (compression == kBiBitfields && header == 40) start += 12;
  // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits need 15, and (120 + 31) / 8 = 18
  // is cut to 16.
  const std::uint64_t row = ((static_cast<std::uint64_t>(width) * bits + 31) / 8) & ~std::uint64_t{3};
  const std::uint64_t rows = static_cast<std::uint64_t>(abs_height);
  // start > n must be tested before n - start is formed, which would otherwise wrap to a huge
  // number and let the length test pass.
  if (start < 40 || start > n || row * rows > n - start) return std::nullopt;

  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(rows);
  const std::size_t step = bits / 8;
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
  for (std::uint32_t m = 0; m < h; ++m) {
    // A positive height stores the bottom row first: with h = 3, output row 0 comes from stored
    // row 2.
    const std::uint32_t stored = height > 0 ? h - 1 - m : m;
    const char* src = dib.data() + start + row * stored;
    std::uint8_t* dst = rgb.data() + std::size_t{m} * w * 3;
    for (std::uint32_t x = 0; x < w; ++x, src += step, dst += 3) {
      // Stored order is blue, green, red. At 32 bits step is 4, so the fourth byte is skipped and
      // any alpha is lost.
      dst[0] = static_cast<std::uint8_t>(src[2]);
      dst[1] = static_cast<std::uint8_t>(src[1]);
      dst[2] = static_cast<std::uint8_t>(src[0]);
    }
  }
  const PngBytes png = encode_png_rgb(rgb, w, h);
  if (png.empty()) return std::nullopt;
  return DibPng{w, h, std::string(png.begin(), png.end())};
}

std::string utf16_clip_text(std::string_view bytes) { return from_utf16_lossy(units_of(bytes)); }

bool text_has_content(std::string_view bytes) {
  // Surrogates are tested first because a single one is only half a character, which
  // is_white_space could not judge.
  for (const char16_t u : units_of(bytes))
    if ((u >= 0xD800 && u <= 0xDFFF) || !is_white_space(u)) return true;
  return false;
}

std::optional<std::string> copied_picture_name(std::string_view html) {
  const std::string text = ascii_lower(to_valid_utf8(html));
  const auto img = text.find("<img");
  if (img == std::string::npos) return std::nullopt;
  const auto src = text.find("src=", img);
  if (src == std::string::npos || src + 4 >= text.size()) return std::nullopt;
  const char quote = text[src + 4];
  if (quote != '\'' && quote != '"') return std::nullopt;
  const auto end = text.find(quote, src + 5);
  if (end == std::string::npos) return std::nullopt;
  std::string value = text.substr(src + 5, end - src - 5);
  if (value.starts_with("data:")) return std::nullopt;
  // A source "a/My%20Cat.PNG?x=1", lower-cased above, becomes "a/my%20cat.png", "my%20cat.png",
  // "my cat.png" and finally "my cat". The query goes first because it may hold slashes or dots of
  // its own.
  value = value.substr(0, value.find_first_of("?#"));
  while (!value.empty() && value.back() == '/') value.pop_back();
  if (const auto slash = value.rfind('/'); slash != std::string::npos) value = value.substr(slash + 1);
  for (std::size_t at = value.find("%20"); at != std::string::npos; at = value.find("%20", at + 1))
    value.replace(at, 3, " ");
  if (const auto dot = value.rfind('.'); dot != std::string::npos) value.resize(dot);

  std::u32string kept;
  for (const char32_t c : to_utf32(shelf_safe_name(value))) {
    // Skipped before the length test, so controls use up none of the 60 characters.
    if (is_control(c)) continue;
    if (kept.size() == kMaxNameChars) break;
    kept.push_back(c);
  }
  std::u32string_view trimmed = trim_white_space(std::u32string_view(kept));
  // Runs after the cut, which may itself leave a blank or dot at the end; mixed endings go too, so
  // "cat. ." becomes "cat".
  while (!trimmed.empty() && (trimmed.back() == U'.' || is_white_space(trimmed.back())))
    trimmed.remove_suffix(1);
  std::string name = from_utf32(trimmed);
  if (name.empty() || name == "file") return std::nullopt;
  return name;
}

}  // namespace velmoth::shelf
