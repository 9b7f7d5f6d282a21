// PNG encoding of straight (not premultiplied) RGBA pictures, and of opaque RGB ones, into memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmoth {

using PngBytes = std::vector<std::uint8_t>;

// Colour type 6, 8 bits per channel, no interlacing, rows top to bottom, 4 bytes a pixel.
// Empty when a side is 0, when `rgba` holds fewer than width * height * 4 bytes (bytes past
// them are ignored), or when libpng cannot allocate.
PngBytes encode_png_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
// The same for opaque pictures: colour type 2, 3 bytes a pixel (red, green, blue). `fast` trades
// size for speed (zlib level 1, one filter), for pictures made many times a second.
PngBytes encode_png_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                        bool fast = false);

}  // namespace velmoth
