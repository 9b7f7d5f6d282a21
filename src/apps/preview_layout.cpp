/*
 * Computes the size, position and page description of the preview card that shows window
 * thumbnails and an optional list of rows. Sizes are worked out in page units: thumb_box and
 * layout_rows measure the parts, and layout_card combines them under the limit from
 * max_card_height. place_card then scales the card to physical pixels and keeps it near the anchor
 * within the work area. preview_payload writes the results as JSON in page units. The functions
 * share no state, so each result depends only on its arguments.
 */
#include "apps/preview_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmoth {
namespace {

// JSON has no form for infinity or NaN, so these become null. Whole values are written as
// integers, 20.0 as 20, while 2.5 stays as it is; the limit lies below 2^53, where doubles still
// hold every integer exactly.
Json number(double v) {
  if (!std::isfinite(v)) return nullptr;
  if (v == std::floor(v) && std::abs(v) < 9.0e15) return static_cast<std::int64_t>(v);
  return v;
}

constexpr const char* kRowKeys[] = {"k", "t", "a", "d", "isDir", "ag", "p"};
// Rows after the ninth get no place and so never reach the payload.
constexpr std::size_t kMaxRows = 9;

}  // namespace

Json page_rect_json(const PageRect& r) {
  return Json{{"x", number(r.x)}, {"y", number(r.y)}, {"w", number(r.w)}, {"h", number(r.h)}};
}

// Halves round away from zero, so 2.5 gives 3. Values out of range stop at the nearest limit,
// because casting them directly would be undefined.
std::int32_t round_to_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

// Rounds the edges rather than the width, so rectangles that touch in page units still touch in
// pixels. At scale 1, x 10.4 and w 10.4 give the edges 10 and 21.
platform::Rect to_physical(const PageRect& r, double scale) {
  return platform::Rect{round_to_i32(r.x * scale), round_to_i32(r.y * scale),
                        round_to_i32((r.x + r.w) * scale), round_to_i32((r.y + r.h) * scale)};
}

std::uint8_t edge_from_text(const std::optional<std::string>& text) {
  if (text && *text == "left") return kEdgeLeft;
  if (text && *text == "right") return kEdgeRight;
  return kEdgeBottom;
}

ThumbBox thumb_box(std::optional<platform::ThumbnailSize> source) {
  if (!source || source->cx <= 0 || source->cy <= 0) return ThumbBox{};
  const double cw = source->cx, ch = source->cy;
  // The smaller factor keeps the proportions within 112 by 70: a 1920 by 1080 window becomes 112
  // by 63. Small sources are enlarged, and a side that would round to 0 becomes 1.
  const double f = std::min(112.0 / cw, 70.0 / ch);
  return ThumbBox{std::max(round_to_i32(cw * f), 1), std::max(round_to_i32(ch * f), 1)};
}

RowsLayout layout_rows(const Json& rows) {
  RowsLayout out;
  if (!rows.is_array() || rows.empty()) return out;
  double y = 4;
  bool gap = false, listed = false;
  for (std::size_t i = 0; i < rows.size() && i < kMaxRows; ++i) {
    const Json& row = rows[i];
    std::string kind = "act";
    if (row.is_object() && row.contains("k") && row["k"].is_string()) kind = row["k"].get<std::string>();
    // The gap is added once, before the first "act" row that follows a "file" or "ai" row. For
    // file, file, act the rows start at 4, 32 and 68, and the full height is 100.
    if (kind == "act" && !gap && listed) {
      y += 8;
      gap = true;
    }
    if (kind == "file" || kind == "ai") listed = true;
    const double h = kind == "head" ? 20 : 28;
    out.rows.push_back(RowPlace{y, h});
    y += h;
  }
  out.full = y + 4;
  return out;
}

// A work area 500 pixels high at scale 1.25 gives 400 - 12 = 388 page units. An unknown height
// gives the upper limit of 420.
double max_card_height(std::int32_t work_height, double scale) {
  if (work_height <= 0) return 420;
  return std::floor(std::min(work_height / scale - 12, 420.0));
}

CardLayout layout_card(std::span<const ThumbBox> boxes, const RowsLayout& rows, double max_height) {
  CardLayout c;
  c.full = rows.full;
  c.rows = rows.rows;
  std::vector<double> widths;
  if (!boxes.empty()) {
    std::int32_t tallest = 0;
    for (const ThumbBox& b : boxes) tallest = std::max(tallest, b.h);
    // Two boxes of 112 by 63 give a thumbnail area of 79, slots of 120 each, a width of 240 + 4 +
    // 8 = 252 and a strip of 79 + 38 = 117.
    c.thumb_area = std::ceil(1.25 * tallest);
    double w = 0;
    for (const ThumbBox& b : boxes) {
      widths.push_back(std::max(b.w, 88) + 8);
      w += widths.back();
    }
    c.width = w + 4.0 * static_cast<double>(boxes.size() - 1) + 8;
    c.strip = c.thumb_area + 38;
  }
  if (c.full > 0) {
    c.width = std::max(c.width, 232.0);
    // The list gets what the strip leaves of the height, but at least 36, so a tall strip can push
    // the card past `max_height`. `full` keeps the uncut height of the rows.
    c.list = std::min(c.full, std::max(max_height - c.strip, 36.0));
  }
  // Slots and thumbnails are in window coordinates: the card starts at 28 and the first slot 4
  // further in. With the two boxes above, the slots start at 32 and 156.
  double x = 32;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const double sw = widths[i];
    c.slots.push_back(PageRect{x, 32, sw, c.strip - 8});
    c.thumbs.push_back(PageRect{x + std::round((sw - boxes[i].w) / 2),
                                58 + std::round((c.thumb_area - boxes[i].h) / 2),
                                static_cast<double>(boxes[i].w), static_cast<double>(boxes[i].h)});
    x += sw + 4;
  }
  return c;
}

CardPlacement place_card(const CardLayout& card, double scale, platform::Rect work, std::int32_t anchor_x,
                         std::int32_t anchor_y, std::uint8_t edge) {
  // The values are 32-bit but the sums are done in 64 bits, so extreme positions cannot overflow
  // before clamp32 brings them back.
  const std::int64_t cw = round_to_i32(card.width * scale);
  const std::int64_t chh = round_to_i32(card.height() * scale);
  const std::int64_t gap = round_to_i32(6 * scale);
  const std::int64_t margin = round_to_i32(8 * scale);
  std::int64_t x = 0, y = 0;
  if (edge == kEdgeLeft || edge == kEdgeRight) {
    x = edge == kEdgeLeft ? work.left + gap : work.right - gap - cw;
    // Centres the card on the anchor, then moves it inside the margins. The outer maximum is
    // applied last, so a card too tall for the work area keeps its top in view.
    y = std::max(std::min<std::int64_t>(anchor_y - chh / 2, work.bottom - margin - chh), work.top + margin);
  } else {
    x = std::max(std::min<std::int64_t>(anchor_x - cw / 2, work.right - margin - cw), work.left + margin);
    y = std::max<std::int64_t>(work.bottom - gap - chh, work.top);
  }
  const auto clamp32 = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
  };
  CardPlacement p;
  p.card_x = clamp32(x);
  p.card_y = clamp32(y);
  // The window is larger than the card by 28 page units on each side, which is where the 56 in its
  // width and height comes from.
  const std::int64_t inset = round_to_i32(28 * scale);
  p.x = clamp32(x - inset);
  p.y = clamp32(y - inset);
  p.w = round_to_i32((card.width + 56) * scale);
  p.h = round_to_i32((card.height() + 56) * scale);
  return p;
}

Json preview_payload(std::uint64_t id, const CardLayout& card, std::span<const PreviewItem> items,
                     const std::optional<Json>& menu, const CardPlacement& at, std::int32_t anchor_x,
                     std::int32_t anchor_y, double scale) {
  Json out = Json::object();
  out["id"] = id;
  out["card"] = page_rect_json(PageRect{28, 28, card.width, card.height()});
  Json list = Json::array();
  // A window without a slot in the layout is left out; `slots` and `thumbs` have the same length,
  // so one check covers both.
  for (std::size_t i = 0; i < items.size() && i < card.slots.size(); ++i)
    list.push_back(Json{{"hwnd", items[i].hwnd},
                        {"title", items[i].title},
                        {"slot", page_rect_json(card.slots[i])},
                        {"thumb", page_rect_json(card.thumbs[i])}});
  out["items"] = std::move(list);
  if (menu) {
    const auto copied = [&](const char* key) {
      return menu->is_object() && menu->contains(key) ? (*menu)[key] : Json(nullptr);
    };
    Json rows = Json::array();
    // Without rows this binds to a temporary null, which the const reference keeps alive to the
    // end of the block.
    const Json& given = menu->is_object() && menu->contains("rows") ? (*menu)["rows"] : Json(nullptr);
    // The layout sets the number of rows, and both lists share the same index, so `card` must have
    // been laid out from this same menu.
    for (std::size_t i = 0; i < card.rows.size(); ++i) {
      static const Json kNone;
      const Json& row = given.is_array() && i < given.size() ? given[i] : kNone;
      Json r = Json::object();
      for (const char* key : kRowKeys)
        r[key] = row.is_object() && row.contains(key) ? row[key] : Json(nullptr);
      r["y"] = number(card.rows[i].y);
      r["h"] = number(card.rows[i].h);
      rows.push_back(std::move(r));
    }
    out["menu"] = Json{{"app", copied("app")},
                       {"exe", copied("exe")},
                       {"rect", page_rect_json(PageRect{0, card.strip, card.width, card.list})},
                       {"full", number(card.full)},
                       {"rows", std::move(rows)}};
  } else {
    out["menu"] = nullptr;
  }
  // The anchor relative to the card's corner, not the window's, scaled back to page units. An
  // anchor at 900 with the card at 711 and scale 1.5 gives 126, the middle of a card 252 wide.
  out["origin"] = Json{{"x", number((static_cast<double>(anchor_x) - at.card_x) / scale)},
                       {"y", number((static_cast<double>(anchor_y) - at.card_y) / scale)}};
  out["win"] = Json{{"w", number(card.width + 56)}, {"h", number(card.height() + 56)}};
  return out;
}

}  // namespace velmoth
