// What an open pop-up menu looks like on the desk and where it stands: each level of the menu
// (the menu, then each sub-menu opened from it) is a window of class "#32768" drawn as Windows
// draws a menu, placed as TrackPopupMenuEx places it. The layout, placement and drawing below
// are pure; the open menu's windows, hover and keys are desk/popup_menus.cpp's (declared at the
// end), used by the user's input (user_input.cpp) and the screen picture (picture.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/standin/desk/font.hpp"
#include "platform/standin/desk/popup_menu_control.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform::desk {

inline constexpr const char* kMenuWindowClass = "#32768";

// TrackPopupMenuEx's placement flags.
inline constexpr std::uint32_t kTPM_CENTERALIGN = 0x0004;
inline constexpr std::uint32_t kTPM_RIGHTALIGN = 0x0008;
inline constexpr std::uint32_t kTPM_VCENTERALIGN = 0x0010;
inline constexpr std::uint32_t kTPM_BOTTOMALIGN = 0x0020;

// An item's text as shown: "&" marks the next character as the access key ("&&" is a plain
// "&"); a tab parts the label from its accelerator text, drawn at the right.
struct MenuLabel {
  std::string text;         // without the markers
  int access = -1;          // the access key's character index in `text` (code points), -1: none
  std::string accelerator;  // after the tab
};
MenuLabel menu_label(const std::string& text);
// The access key's character in lower case (ASCII), or 0.
char access_key(const MenuLabel& label);

// One level's size and its items' rectangles (relative to the level's top-left corner).
struct MenuLayout {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<Rect> items;
};
MenuLayout layout_menu(const std::vector<control::PopupMenuItem>& items);

// Where a menu of `width` x `height` opened at `at` with TrackPopupMenuEx's `flags` stands: the
// alignment flags put the point at its left, centre or right and top, middle or bottom; a menu
// running past the work area's edge goes to the point's other side, and one that still does not
// fit is pushed inside (its top-left corner kept on the work area).
Rect place_menu(std::int32_t width, std::int32_t height, Point at, std::uint32_t flags, Rect work);
// Where a sub-menu opened from `item` (screen rectangle) of the level at `parent` stands: to
// the right of the parent, overlapping it a little, its first item level with `item`; on the
// left when there is no room on the right, pushed up when it would run past the bottom.
Rect place_sub_menu(std::int32_t width, std::int32_t height, Rect parent, Rect item, Rect work);

// A level's picture: the items, `hover` highlighted (-1: none), the access keys underlined when
// `cues` (the keyboard cues Windows shows once the menu is used with the keys).
Image draw_menu(const std::vector<control::PopupMenuItem>& items, const MenuLayout& layout, int hover,
                bool cues);

// ---- the open menu's windows (desk/popup_menus.cpp) ----

// The picture of the menu window `hwnd`; nothing when it is not one of the open menu's.
std::optional<Image> popup_menu_picture(Hwnd hwnd);
// Grows whenever an open menu's picture changes (hover, cues, levels).
std::uint64_t popup_menu_picture_version();

// The user's input while a menu is open, called without the desk's lock; each answers nothing
// when no menu is open (the input goes its usual way), else the menu window under the point (0:
// outside every level). A move highlights the item under the pointer and opens its sub-menu. A
// press outside every level closes the menu without a pick; a release inside, of a press the
// menu took, picks an enabled command item (with the right button only when the menu was
// opened with TPM_RIGHTBUTTON) or opens a sub-menu.
std::optional<Hwnd> popup_menu_move(Point p);
std::optional<Hwnd> popup_menu_button(Point p, int button, bool down);
// A key (virtual-key code) while a menu is open: false when none is open. Up and Down move
// among the items (past separators, round the end), Home and End to the first and last, Right
// and Enter open a sub-menu, Left and Escape close one (Escape on the menu itself closes it),
// Alt closes the whole menu, Enter or Space picks an enabled command item, and a letter or digit
// goes to the item it is the access key of (else the first letter): picked when it is the only
// one, else the next such item is highlighted. Every key shows the keyboard cues.
bool popup_menu_key(std::uint32_t vk);

}  // namespace velmoth::platform::desk
