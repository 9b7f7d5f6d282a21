/*
 * Encodes rows of pixels as a PNG in a byte vector through libpng. The two public functions only
 * choose the channel count and colour type for encode_png, which checks the size, sets up libpng's
 * structures, collects the output through a callback and frees the structures on each way out. An
 * empty vector stands for failure.
 */
#include "base/png.hpp"

#include <png.h>

namespace velmoth {
namespace {

PngBytes encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                    std::size_t channels, int colour_type, bool fast) {
  PngBytes out;
  // Dividing avoids the overflow that width * height * channels could have: 2400 bytes at 4
  // channels and width 20 give 2400 / 4 / 20 = 30 whole rows, so a height of 31 is refused.
  if (width == 0 || height == 0 || rgba.size() / channels / width < height) return out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    return out;
  }
  if (setjmp(png_jmpbuf(png))) {  // only on allocation failure inside libpng
    png_destroy_write_struct(&png, &info);
    return PngBytes{};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t len) {
        // libpng hands over the output in pieces, in order, so appending them builds the file.
        auto* o = static_cast<PngBytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + len);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (fast) {
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  }
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba.data() + std::size_t{y} * width * channels));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

PngBytes encode_png_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  return encode_png(rgba, width, height, 4, PNG_COLOR_TYPE_RGBA, false);
}

PngBytes encode_png_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                        bool fast) {
  return encode_png(rgb, width, height, 3, PNG_COLOR_TYPE_RGB, fast);
}

}  // namespace velmoth
