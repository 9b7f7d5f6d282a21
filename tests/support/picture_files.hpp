// Picture files made in memory for tests: solid or two-coloured pictures written as BMP (24-bit,
// bottom-up), PNG and JPEG, and a PNG reader for what the program answers.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "base/png.hpp"

namespace velmoth::test {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct TestPicture {
  std::uint32_t w = 0, h = 0;
  std::vector<std::uint8_t> rgb;  // red, green, blue; rows top to bottom
  Rgb at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * w + x) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// A picture whose pixel (x, y) is colour(x, y).
inline TestPicture make_picture(std::uint32_t w, std::uint32_t h,
                                const std::function<Rgb(std::uint32_t, std::uint32_t)>& colour) {
  TestPicture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgb c = colour(x, y);
      const std::size_t i = (std::size_t{y} * w + x) * 3;
      p.rgb[i] = c.r, p.rgb[i + 1] = c.g, p.rgb[i + 2] = c.b;
    }
  return p;
}
// Left half one colour, right half another.
inline TestPicture halves(std::uint32_t w, std::uint32_t h, Rgb left, Rgb right) {
  return make_picture(w, h, [=](std::uint32_t x, std::uint32_t) { return x < w / 2 ? left : right; });
}

inline std::string bmp_file(const TestPicture& p) {
  const std::uint32_t stride = (p.w * 3 + 3) / 4 * 4;
  const std::uint32_t data = stride * p.h;
  std::string out(54 + data, '\0');
  auto put16 = [&](std::size_t at, std::uint32_t v) { out[at] = char(v & 0xFF), out[at + 1] = char(v >> 8); };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  out[0] = 'B', out[1] = 'M';
  put32(2, 54 + data);
  put32(10, 54);
  put32(14, 40);
  put32(18, p.w);
  put32(22, p.h);  // bottom-up
  put16(26, 1);
  put16(28, 24);
  put32(34, data);
  for (std::uint32_t y = 0; y < p.h; ++y)
    for (std::uint32_t x = 0; x < p.w; ++x) {
      const Rgb c = p.at(x, y);
      const std::size_t at = 54 + std::size_t{p.h - 1 - y} * stride + x * 3;
      out[at] = char(c.b), out[at + 1] = char(c.g), out[at + 2] = char(c.r);
    }
  return out;
}

inline std::string png_file(const TestPicture& p) {
  const auto bytes = encode_png_rgb(p.rgb, p.w, p.h);
  return std::string(bytes.begin(), bytes.end());
}

inline std::string jpeg_file(const TestPicture& p, int quality = 95) {
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = p.w;
  info.image_height = p.h;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(p.rgb.data()) + std::size_t{info.next_scanline} * p.w * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

// An opaque PNG's pixels; none when the bytes are not a PNG.
inline std::optional<TestPicture> read_png(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  TestPicture p{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return std::nullopt;
  return p;
}

}  // namespace velmoth::test
