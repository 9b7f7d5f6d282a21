// The arithmetic of the window-preview card: the shared Rect type in page pixels and its
// physical form, the dock edge code, the thumbnail boxes, the slot strip, the list of rows, the
// card's size and its place on the screen, and the `preview` payload built from them. Pure
// functions: the service (apps/previews.hpp) feeds them what it read from the desktop.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "platform/dwm_thumbnail.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

// A rectangle in page pixels (CSS pixels of a web-view window).
struct PageRect {
  double x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const PageRect&, const PageRect&) = default;
};
// {"x", "y", "w", "h"} in this order; integral values are written as integers.
Json page_rect_json(const PageRect& r);
// left = round(x*s), top = round(y*s), right = round((x+w)*s), bottom = round((y+h)*s); halves
// away from zero, clamped to 32 bits, NaN as 0.
platform::Rect to_physical(const PageRect& r, double scale);
// round(v) clamped to 32 bits, NaN as 0.
std::int32_t round_to_i32(double v);

// Dock edge codes.
inline constexpr std::uint8_t kEdgeBottom = 0, kEdgeLeft = 1, kEdgeRight = 2;
// Exactly "left" is 1, exactly "right" 2, anything else (none included) 0.
std::uint8_t edge_from_text(const std::optional<std::string>& text);

// A thumbnail's box in page pixels: the source fitted into 112 x 70, at least 1 x 1; 112 x 70
// when the size is unknown or empty.
struct ThumbBox {
  std::int32_t w = 112, h = 70;
  friend bool operator==(const ThumbBox&, const ThumbBox&) = default;
};
ThumbBox thumb_box(std::optional<platform::ThumbnailSize> source);

// The rows of the list: at most the first 9 of `rows` (when it is an array), each with its top
// and height inside the list, and the list's full height (0 without rows).
struct RowPlace {
  double y = 0, h = 0;
  friend bool operator==(const RowPlace&, const RowPlace&) = default;
};
struct RowsLayout {
  std::vector<RowPlace> rows;
  double full = 0;
};
RowsLayout layout_rows(const Json& rows);

// The tallest card for a work area `work_height` physical pixels high at `scale`:
// floor(min(H / scale - 12, 420)), 420 without a work area.
double max_card_height(std::int32_t work_height, double scale);

// The card in page pixels: the strip of window slots (T the thumbnail area's height, S the
// strip's), the list below it (L visible of F), and for each window its slot and thumbnail.
struct CardLayout {
  double width = 0;       // W
  double thumb_area = 0;  // T
  double strip = 0;       // S
  double list = 0;        // L
  double full = 0;        // F
  std::vector<PageRect> slots;
  std::vector<PageRect> thumbs;
  std::vector<RowPlace> rows;
  double height() const { return strip + list; }
};
CardLayout layout_card(std::span<const ThumbBox> boxes, const RowsLayout& rows, double max_height);

// Where the card goes on the screen, in physical pixels: the card's corner and the preview
// window's rectangle (the card sits 28 page pixels inside it).
struct CardPlacement {
  std::int32_t card_x = 0, card_y = 0;
  std::int32_t x = 0, y = 0, w = 0, h = 0;  // the window
  friend bool operator==(const CardPlacement&, const CardPlacement&) = default;
};
CardPlacement place_card(const CardLayout& card, double scale, platform::Rect work, std::int32_t anchor_x,
                         std::int32_t anchor_y, std::uint8_t edge);

// One previewed window as the payload names it.
struct PreviewItem {
  platform::Hwnd hwnd = 0;
  std::string title;
};
// The `preview` payload: id, card, items, menu (null when there is none), origin, win.
Json preview_payload(std::uint64_t id, const CardLayout& card, std::span<const PreviewItem> items,
                     const std::optional<Json>& menu, const CardPlacement& at, std::int32_t anchor_x,
                     std::int32_t anchor_y, double scale);

}  // namespace velmoth
