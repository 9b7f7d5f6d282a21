// Reading what other programs put on the clipboard: device-independent bitmaps turned into PNG,
// the UTF-16 text formats, and the name of a copied picture taken from its HTML. Pure functions
// of the bytes given, which come from any program: every size and offset is checked before it
// is used, and anything that does not fit is refused, never read past.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth::shelf {

// The largest side a copied picture may have.
inline constexpr std::uint32_t kMaxPictureSide = 16384;
// The longer side of a history thumbnail, at most.
inline constexpr std::uint32_t kClipThumbSide = 72;

struct DibPng {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::string png;  // 8-bit RGB, top row first
};

// A picture as rows of red, green, blue bytes, top row first.
struct RgbPicture {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::vector<std::uint8_t> rgb;
};
// Decodes a PNG that is 8-bit RGB (colour type 2) as it is; none for any other colour type or
// depth, a side over 16,384, or a decoding error.
std::optional<RgbPicture> decode_rgb_png(std::string_view png);
// The box-average thumbnail: k = ceil(max(w, h) / 72) (at least 1), each output pixel the
// rounded-down mean of its k x k source block (cut at the picture's edges).
RgbPicture clip_thumbnail(const RgbPicture& picture);

// A DIB (BITMAPINFOHEADER, V4 or V5, an optional colour table, the pixels) as PNG: 24 or 32 bits
// a pixel, BI_RGB or BI_BITFIELDS with the masks 0xFF0000, 0xFF00, 0xFF (32 bits only); width 1
// to 16,384, height not 0 and at most 16,384 either way (positive: rows stored bottom-up).
// Offsets and lengths are computed in 64 bits; pixels that would start inside the header or
// end past the data are refused. None for any refusal or an encoding failure.
std::optional<DibPng> dib_to_png(std::string_view dib);

// The UTF-16LE units up to the first 0 unit (an odd last byte ignored) as UTF-8, unpaired
// surrogates replaced by U+FFFD.
std::string utf16_clip_text(std::string_view bytes);

// Whether those units hold one that is not Unicode white space (a surrogate counts as not).
bool text_has_content(std::string_view bytes);

// The name of a copied picture from the `HTML Format` bytes: the src of the first <img> (lower-
// cased, not a data: source), cut at '?' or '#', its last path part with "%20" as blanks and
// without extension, made a safe file name, at most 60 characters without control characters,
// trimmed of blanks and trailing dots. None when nothing usable is left.
std::optional<std::string> copied_picture_name(std::string_view html);

}  // namespace velmoth::shelf
