// Pop-up menus a program builds and shows for one of its windows: CreatePopupMenu,
// AppendMenuW, TrackPopupMenuEx and DestroyMenu. Menu handles and the MF_* flags are those of
// platform/system_menu.hpp.
//
// Stand-in: TrackPopupMenuEx runs the menu's modal loop on the calling thread, which keeps
// handling the thread's messages and its loop's work meanwhile, until the person at the desk
// picks an item or dismisses the menu (desk/popup_menu_control.hpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/system_menu.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform {

inline constexpr std::uint32_t kMF_STRING = 0x0000;

// TrackPopupMenuEx flags.
inline constexpr std::uint32_t kTPM_RIGHTBUTTON = 0x0002;
inline constexpr std::uint32_t kTPM_RETURNCMD = 0x0100;

inline constexpr std::uint32_t kWM_COMMAND = 0x0111;

// CreatePopupMenu: an empty menu; 0 on failure.
Hmenu create_popup_menu();
// AppendMenuW: a string item answering the command id `item`, a sub-menu (MF_POPUP; `item` is
// the sub-menu's handle, which then belongs to this menu) or a separator (MF_SEPARATOR; `text`
// is ignored). MF_GRAYED, MF_DISABLED and MF_CHECKED set the item's state. False for a handle
// that is not a menu.
bool append_menu(Hmenu menu, std::uint32_t flags, std::uint64_t item, std::u16string_view text);
// TrackPopupMenuEx without an exclusion rectangle: shows the menu at (x, y) for `owner` and
// returns when it closes. With TPM_RETURNCMD the answer is the picked item's id, 0 when the
// menu was dismissed or could not be shown; without it the pick is posted to `owner` as
// WM_COMMAND and the answer is non-zero when an item was picked.
std::int32_t track_popup_menu_ex(Hmenu menu, std::uint32_t flags, std::int32_t x, std::int32_t y, Hwnd owner);
// DestroyMenu: the menu and the sub-menus it holds. False for a handle that is not a menu.
bool destroy_menu(Hmenu menu);

}  // namespace velmoth::platform
