// The person at the desk facing a program's pop-up menu (platform/popup_menu.hpp): what the
// open menu shows, item by item with its sub-menus, and picking an item or dismissing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform::desk::control {

struct PopupMenuItem {
  std::string text;
  std::uint32_t id = 0;
  std::uint32_t flags = 0;           // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_DISABLED, MF_CHECKED
  std::vector<PopupMenuItem> items;  // a sub-menu's items
};

// A level open on the screen: the menu, then each sub-menu opened from it.
struct PopupMenuLevel {
  Hwnd hwnd = 0;            // its window (class "#32768")
  Rect rect;                // on the screen
  int hover = -1;           // the highlighted item's position, -1: none
  std::vector<Rect> items;  // each item's rectangle on the screen
};

struct PopupMenuSeen {
  Hwnd owner = 0;
  Point at;
  std::uint32_t flags = 0;  // TrackPopupMenuEx's
  std::vector<PopupMenuItem> items;
  std::vector<PopupMenuLevel> levels;
};

// The menu open now, if any (one at a time in the session).
std::optional<PopupMenuSeen> open_popup_menu();
// Waits up to 10 s for a menu to be open.
std::optional<PopupMenuSeen> wait_for_popup_menu();
// Picks the item at `positions` (the position in the menu, then in each sub-menu on the way):
// false, and the menu stays open, when no menu is open or the item is not there or cannot be
// picked (a separator, a greyed or disabled item, a sub-menu).
bool pick_popup_menu_item(const std::vector<std::size_t>& positions);
// Closes the open menu without a pick (Escape, a click elsewhere); false when none is open.
bool dismiss_popup_menu();

}  // namespace velmoth::platform::desk::control

namespace velmoth::platform::desk::dialogs {

// The control endpoint's actions for what a program asks the person at the desk (names
// beginning "menu" or "file_dialog"), for tests of the running program: "menu" answers the open
// pop-up menu ({owner, x, y, items: [{text, id, flags, items?}], levels: [{hwnd, rect: {x, y, w,
// h}, hover, items: [rect]}]}, null when none), "menu_pick"
// {path: [positions]} picks an item, "menu_dismiss" closes the menu; "file_dialog" answers the
// waiting file-open dialog ({title, ok_label, types, options, owner}, null when none) and
// "file_dialog_answer" {path: text or null} chooses a file or cancels. The answer is
// {"ok": true, ...} or {"ok": false, "error": text}.
Json remote_action(const std::string& action, const Json& request);

}  // namespace velmoth::platform::desk::dialogs
