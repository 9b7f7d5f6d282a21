// A pop-up menu's look and place (popup_menu_view.hpp): the light menu of Windows 11 at a
// scale of 1, in the desk's 5 x 7 font drawn two pixels a dot.
#include "platform/standin/desk/popup_menu_view.hpp"

#include <algorithm>
#include <cctype>

#include "platform/system_menu.hpp"

namespace velmoth::platform::desk {
namespace {

// Glyphs of the 5 x 7 font come out 10 x 14 pixels at this scale; the underline position in
// draw_menu is computed from it too.
constexpr int kTextScale = 2;
constexpr std::int32_t kGlyphHeight = 7 * kTextScale;
constexpr std::int32_t kBorder = 1;
constexpr std::int32_t kPadY = 4;         // above the first item and below the last
constexpr std::int32_t kItemHeight = 30;  // a text item
constexpr std::int32_t kSeparator = 9;    // a separator's height
constexpr std::int32_t kGutter = 36;      // left of the text: the check mark's place
constexpr std::int32_t kArrowPlace = 32;  // right of the text: the sub-menu arrow's place
constexpr std::int32_t kAcceleratorGap = 28;
constexpr std::int32_t kMinWidth = 140;
constexpr std::int32_t kSubMenuOverlap = 4;

constexpr Rgba kBackground{249, 249, 249, 255};
constexpr Rgba kEdge{204, 204, 204, 255};
constexpr Rgba kHover{232, 232, 232, 255};
constexpr Rgba kInk{26, 26, 26, 255};
constexpr Rgba kGreyInk{160, 160, 160, 255};
constexpr Rgba kRule{215, 215, 215, 255};

bool separator(const control::PopupMenuItem& item) { return (item.flags & kMF_SEPARATOR) != 0; }
// A disabled item is drawn grey even without the greyed flag, matching the input code, which picks
// neither.
bool greyed(const control::PopupMenuItem& item) { return (item.flags & (kMF_GRAYED | kMF_DISABLED)) != 0; }

// A check mark in a 10 x 8 box, two pixels thick.
void draw_check(Canvas& c, std::int32_t x, std::int32_t y, Rgba ink) {
  const int down[][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}};
  const int up[][2] = {{4, 6}, {5, 5}, {6, 4}, {7, 3}, {8, 2}, {9, 1}, {10, 0}};
  for (const auto& p : down) c.fill(Rect{x + p[0], y + p[1], x + p[0] + 1, y + p[1] + 2}, ink);
  for (const auto& p : up) c.fill(Rect{x + p[0], y + p[1], x + p[0] + 1, y + p[1] + 2}, ink);
}

// The sub-menu arrow: a chevron pointing right, 5 x 9.
void draw_chevron(Canvas& c, std::int32_t x, std::int32_t y, Rgba ink) {
  // The two arms start at rows 0 and 8 and meet at row 4 in the last column, when i is 4.
  for (int i = 0; i < 5; ++i) {
    c.fill(Rect{x + i, y + i, x + i + 1, y + i + 1}, ink);
    c.fill(Rect{x + i, y + 8 - i, x + i + 1, y + 9 - i}, ink);
  }
}

}  // namespace

// Works through the UTF-8 bytes in one pass, counting code points in `chars` so that `access`
// indexes characters, not bytes. "&Save\tCtrl+S" gives text "Save", access 0 and accelerator
// "Ctrl+S"; "A && &B" gives "A & B" with access 4.
MenuLabel menu_label(const std::string& text) {
  MenuLabel out;
  std::string_view label = text;
  if (const auto tab = label.find('\t'); tab != std::string_view::npos) {
    out.accelerator = std::string(label.substr(tab + 1));
    label = label.substr(0, tab);
  }
  int chars = 0;
  for (std::size_t i = 0; i < label.size(); ++i) {
    char c = label[i];
    // A lone "&" at the very end has nothing to mark and stays in the text as it is.
    if (c == '&' && i + 1 < label.size()) {
      c = label[++i];
      // The first marker wins; later ones are still stripped from the text. `chars` is read before
      // the marked character is counted, so it is that character's own index.
      if (c != '&' && out.access < 0) out.access = chars;
    }
    out.text += c;
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  }
  return out;
}

// Walks to the code point that menu_label recorded. A non-ASCII access key gives 0, which
// popup_menu_key never matches, since it only looks for letters and digits.
char access_key(const MenuLabel& label) {
  if (label.access < 0) return 0;
  int chars = 0;
  for (const char c : label.text) {
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    if (chars++ == label.access)
      return static_cast<unsigned char>(c) < 0x80
                 ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                 : 0;
  }
  return 0;
}

// Stacks the items downwards, then sets one width for all. Text, separator, text occupy 5 to 35,
// 35 to 44 and 44 to 74, for a height of 79.
MenuLayout layout_menu(const std::vector<control::PopupMenuItem>& items) {
  MenuLayout out;
  std::int32_t text = 0, accelerator = 0;
  std::int32_t y = kBorder + kPadY;
  for (const auto& item : items) {
    const std::int32_t h = separator(item) ? kSeparator : kItemHeight;
    // Separators get a rectangle too, so a position here is the same position in `items`; hit
    // testing and sub-menu opening rely on that. The right edge stays 0 until the width is known.
    out.items.push_back(Rect{kBorder, y, 0, y + h});
    y += h;
    if (separator(item)) continue;
    const MenuLabel label = menu_label(item.text);
    text = std::max(text, text_width(label.text, kTextScale));
    accelerator = std::max(accelerator, text_width(label.accelerator, kTextScale));
  }
  // The accelerator column and its gap take room only if some item has an accelerator. A widest
  // label of 100 pixels without one gives 2 + 36 + 100 + 32 = 170.
  out.width = std::max(kMinWidth, 2 * kBorder + kGutter + text +
                                      (accelerator > 0 ? kAcceleratorGap + accelerator : 0) + kArrowPlace);
  out.height = y + kPadY + kBorder;
  for (Rect& r : out.items) r.right = out.width - kBorder;
  return out;
}

Rect place_menu(std::int32_t width, std::int32_t height, Point at, std::uint32_t flags, Rect work) {
  // Along one axis: where the point sits on the menu (0 start, 1 middle, 2 end), then flipped to
  // the point's other side when the menu runs past an edge, then pushed inside.
  const auto axis = [](std::int32_t point, std::int32_t size, int anchor, std::int32_t low,
                       std::int32_t high) {
    std::int32_t start = anchor == 0 ? point : anchor == 1 ? point - size / 2 : point - size;
    // With an edge at 1920, a 200 wide menu opened at 1900 would end at 2100, so it starts at 1700
    // instead. A centred menu is never flipped, only pushed inside.
    if (anchor == 0 && start + size > high) start = point - size;
    if (anchor == 2 && start < low) start = point;
    start = std::min(start, high - size);
    // The low edge is applied last, so a menu larger than the work area keeps its top-left corner
    // visible and overflows at the far end.
    return std::max(start, low);
  };
  // Right and bottom alignment win over centring when both flags are set.
  const int h_anchor = (flags & kTPM_RIGHTALIGN) ? 2 : (flags & kTPM_CENTERALIGN) ? 1 : 0;
  const int v_anchor = (flags & kTPM_BOTTOMALIGN) ? 2 : (flags & kTPM_VCENTERALIGN) ? 1 : 0;
  const std::int32_t x = axis(at.x, width, h_anchor, work.left, work.right);
  const std::int32_t y = axis(at.y, height, v_anchor, work.top, work.bottom);
  return Rect{x, y, x + width, y + height};
}

Rect place_sub_menu(std::int32_t width, std::int32_t height, Rect parent, Rect item, Rect work) {
  std::int32_t x = parent.right - kSubMenuOverlap;
  // For a parent from 1700 to 1900 and a work area ending at 1920, a 200 wide sub-menu would run
  // from 1896 to 2096, so it goes to 1504, overlapping the parent's left edge by the same 4
  // pixels.
  if (x + width > work.right) x = parent.left - width + kSubMenuOverlap;
  x = std::max(work.left, std::min(x, work.right - width));
  // Takes off the border and padding above a level's first item, so that item lines up with the
  // parent's.
  std::int32_t y = item.top - kBorder - kPadY;
  y = std::max(work.top, std::min(y, work.bottom - height));
  return Rect{x, y, x + width, y + height};
}

Image draw_menu(const std::vector<control::PopupMenuItem>& items, const MenuLayout& layout, int hover,
                bool cues) {
  Canvas c(layout.width, layout.height, Point{0, 0});
  c.fill(Rect{0, 0, layout.width, layout.height}, kBackground);
  c.frame(Rect{0, 0, layout.width, layout.height}, kEdge);
  // Stops at the shorter list, so a layout that does not match the items is not read past its end.
  for (std::size_t i = 0; i < items.size() && i < layout.items.size(); ++i) {
    const auto& item = items[i];
    const Rect r = layout.items[i];
    if (separator(item)) {
      const std::int32_t mid = r.top + r.height() / 2;
      c.fill(Rect{r.left + 1, mid, r.right - 1, mid + 1}, kRule);
      continue;
    }
    if (static_cast<int>(i) == hover) {
      // A rounded highlight inset from the edges (its corners cut by a pixel).
      const Rect h{r.left + 4, r.top + 1, r.right - 4, r.bottom - 1};
      c.fill(Rect{h.left + 1, h.top, h.right - 1, h.bottom}, kHover);
      c.fill(Rect{h.left, h.top + 1, h.left + 1, h.bottom - 1}, kHover);
      c.fill(Rect{h.right - 1, h.top + 1, h.right, h.bottom - 1}, kHover);
    }
    const Rgba ink = greyed(item) ? kGreyInk : kInk;
    const std::int32_t text_y = r.top + (r.height() - kGlyphHeight) / 2;
    if (item.flags & kMF_CHECKED) draw_check(c, r.left + 13, text_y + 3, ink);
    const MenuLabel label = menu_label(item.text);
    const std::int32_t text_x = r.left + kGutter;
    draw_text(c, text_x, text_y, label.text, kTextScale, ink);
    if (cues && label.access >= 0) {
      // A character advances 6 dots, 5 of glyph and 1 of gap, so access index 2 puts the underline
      // 24 pixels into the text.
      const std::int32_t ux = text_x + label.access * 6 * kTextScale;
      c.fill(Rect{ux, text_y + kGlyphHeight + 1, ux + 5 * kTextScale, text_y + kGlyphHeight + 2}, ink);
    }
    if (!label.accelerator.empty()) {
      const std::int32_t w = text_width(label.accelerator, kTextScale);
      // Accelerators are right-aligned to one shared column, leaving the arrow's place free beside
      // it.
      draw_text(c, r.right - kArrowPlace - w, text_y, label.accelerator, kTextScale, ink);
    }
    if (item.flags & kMF_POPUP) draw_chevron(c, r.right - 18, r.top + (r.height() - 9) / 2, ink);
  }
  return std::move(c.image());
}

}  // namespace velmoth::platform::desk
