// Drawing for the desk's pictures: an RGBA canvas with blending, and a small bitmap font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.hpp"

namespace velmoth::platform::desk {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Straight (not premultiplied) RGBA pixels, rows top first.
struct Image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

class Canvas {
 public:
  Canvas(std::int32_t width, std::int32_t height, Point origin);
  // Fills a rectangle (screen coordinates), blending by the colour's alpha; clipped.
  void fill(Rect r, Rgba c);
  void frame(Rect r, Rgba c, std::int32_t thickness = 1);
  // Draws an image with its top-left corner at a screen point, blending by its alpha; clipped.
  void blit(const Image& img, Point at);
  void set(std::int32_t x, std::int32_t y, Rgba c);  // image coordinates, no blending
  Image& image() { return img_; }
  Point origin() const { return origin_; }

 private:
  Image img_;
  Point origin_;
};

// Draws text in the 5 x 7 font, each pixel `scale` screen pixels; cut at max_width (0: none).
void draw_text(Canvas& canvas, std::int32_t x, std::int32_t y, const std::string& text, int scale,
               Rgba colour, std::int32_t max_width = 0);
std::int32_t text_width(const std::string& text, int scale);
const unsigned char* glyph_rows(char32_t c);

}  // namespace velmoth::platform::desk
