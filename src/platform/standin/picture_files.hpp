// Readers of picture files for the stand-in's imaging component: JPEG (libjpeg-turbo), PNG
// (libpng) and BMP (our own reader), recognised by their first bytes, each bounded in size; and
// the area-average resampling that serves the Fant scaler. Picture files are outside input: a
// damaged or oversized one is refused, never read past its end.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace velmoth::platform::standin {

inline constexpr std::uint64_t kMaxPicturePixels = 64ull << 20;      // per picture
inline constexpr std::uint32_t kMaxPictureSide = 65535;              // per side
inline constexpr std::uint64_t kMaxPictureFileBytes = 256ull << 20;  // read at most this much

enum class PictureError : std::uint8_t { unknown_format, damaged, too_large };

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Rows top to bottom, 3 bytes a pixel: red, green, blue (alpha is dropped, not composed).
struct RgbPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

// The size from the file's header alone.
std::expected<PictureSize, PictureError> picture_size(std::span<const std::uint8_t> bytes);
// The whole picture. With `at_least_width` and `at_least_height` a JPEG may come out reduced
// (by 2, 4 or 8) as long as it stays at least that large; other formats come at full size.
std::expected<RgbPicture, PictureError> decode_picture(std::span<const std::uint8_t> bytes,
                                                       std::uint32_t at_least_width = 0,
                                                       std::uint32_t at_least_height = 0);
// Resized to width x height (both at least 1): each output pixel is the average of the source
// area it covers, weighted by how much of each source pixel lies inside.
RgbPicture resample_area(const RgbPicture& picture, std::uint32_t width, std::uint32_t height);

}  // namespace velmoth::platform::standin
