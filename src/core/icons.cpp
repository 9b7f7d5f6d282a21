/*
 * Converts shell images and drawn icons to PNG bytes. Both sources deliver blue-green-red-alpha
 * pixels, which are corrected in place and then passed to encode_png_rgba(). Shell images always
 * go through rgba_from_bgra(), while icons without alpha first try to take it from their mask.
 * Nothing is returned when the source gives no usable pixels.
 */
#include "core/icons.hpp"

#include <algorithm>

namespace velmoth {
namespace {

void swap_blue_red(std::vector<std::uint8_t>& px) {
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) std::swap(px[i], px[i + 2]);
}

}  // namespace

void rgba_from_bgra(std::vector<std::uint8_t>& px) {
  bool has_alpha = false;
  // The whole picture is scanned before any pixel changes, because a single alpha of 0 means
  // transparent in a picture that has alpha and nothing in one that has none.
  for (std::size_t i = 3; i < px.size() && !has_alpha; i += 4) has_alpha = px[i] != 0;
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    std::swap(px[i], px[i + 2]);
    const unsigned a = px[i + 3];
    if (!has_alpha) {
      // Pixels with alpha 0 skip this, which avoids dividing by zero, and 255 needs no change.
      // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 = 128. The
      // cap handles a colour larger than its alpha.
      px[i + 3] = 255;
    } else if (a > 0 && a < 255) {
      for (int c = 0; c < 3; ++c)
        px[i + c] = static_cast<std::uint8_t>(std::min(255u, (px[i + c] * 255u + a / 2) / a));
    }
  }
}

std::optional<PngBytes> shell_item_png(const std::string& path, int size, std::uint32_t flags) {
  auto image = platform::shell_item_image(path, size, flags);
  // The widening cast comes first so that the product is not computed in int. A buffer too short
  // for its stated dimensions is refused before encoding.
  if (!image || image->width <= 0 || image->height <= 0 ||
      image->bgra.size() < static_cast<std::size_t>(image->width) * image->height * 4)
    return std::nullopt;
  rgba_from_bgra(image->bgra);
  return encode_png_rgba(image->bgra, static_cast<std::uint32_t>(image->width),
                         static_cast<std::uint32_t>(image->height));
}

std::optional<PngBytes> icon_png(platform::Hicon icon, int size) {
  if (size < 1) return std::nullopt;
  auto pixels = platform::draw_icon_ex(icon, size, platform::kDI_NORMAL);
  if (!pixels) return std::nullopt;
  bool has_alpha = false;
  for (std::size_t i = 3; i < pixels->size() && !has_alpha; i += 4) has_alpha = (*pixels)[i] != 0;
  if (has_alpha) {
    rgba_from_bgra(*pixels);
  } else {
    // An icon without alpha: the mask says what is opaque (dark) and what is not. That alpha
    // is final, so an all-transparent mask stays transparent instead of turning opaque.
    if (auto mask = platform::draw_icon_ex(icon, size, platform::kDI_MASK)) {
      const std::size_t n = std::min(pixels->size(), mask->size()) / 4;
      for (std::size_t i = 0; i < n; ++i) (*pixels)[i * 4 + 3] = (*mask)[i * 4] < 128 ? 255 : 0;
      swap_blue_red(*pixels);
    } else {
      // Without a mask the scan in rgba_from_bgra() finds no alpha either, so the icon comes out
      // fully opaque.
      rgba_from_bgra(*pixels);
    }
  }
  return encode_png_rgba(*pixels, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size));
}

ComJob shell_thumb_job(std::string path, std::shared_ptr<com_detail::Reply<std::optional<PngBytes>>> reply) {
  return com_detail::make_job(
      [path = std::move(path)]() mutable {
        auto png = shell_item_png(path, 256, platform::kSIIGBF_BIGGERSIZEOK);
        std::string().swap(path);  // the path is dropped before the answer goes out
        return png;
      },
      std::move(reply));
}

}  // namespace velmoth
