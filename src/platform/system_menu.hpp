// The window (system) menu of a top-level window, read from outside as Windows lets any program
// read another's: GetSystemMenu, GetMenuItemCount, GetMenuItemID, GetMenuState and
// GetMenuStringW, and the WM_SYSCOMMAND message with the system command ids.
//
// Stand-in: every window with WS_SYSMENU has a menu; its items hold the states the program
// last set (a window's own menu is only brought up to date when it is opened), so reading them
// says nothing of whether the window is zoomed or iconic now. See desk/control.hpp.
#pragma once

#include <cstdint>
#include <span>

#include "platform/win_types.hpp"

namespace velmoth::platform {

// A menu handle, 0 for none.
using Hmenu = std::int64_t;

inline constexpr std::uint32_t kWM_SYSCOMMAND = 0x0112;

// System commands (WM_SYSCOMMAND's wParam, the ids of the standard window-menu items).
inline constexpr std::uint32_t kSC_SIZE = 0xF000;
inline constexpr std::uint32_t kSC_MOVE = 0xF010;
inline constexpr std::uint32_t kSC_MINIMIZE = 0xF020;
inline constexpr std::uint32_t kSC_MAXIMIZE = 0xF030;
inline constexpr std::uint32_t kSC_CLOSE = 0xF060;
inline constexpr std::uint32_t kSC_RESTORE = 0xF120;

// Menu item flags: the states GetMenuState answers and the by-position switch.
inline constexpr std::uint32_t kMF_BYCOMMAND = 0x0000;
inline constexpr std::uint32_t kMF_ENABLED = 0x0000;
inline constexpr std::uint32_t kMF_GRAYED = 0x0001;
inline constexpr std::uint32_t kMF_DISABLED = 0x0002;
inline constexpr std::uint32_t kMF_CHECKED = 0x0008;
inline constexpr std::uint32_t kMF_POPUP = 0x0010;
inline constexpr std::uint32_t kMF_BYPOSITION = 0x0400;
inline constexpr std::uint32_t kMF_SEPARATOR = 0x0800;

// GetMenuItemID's answer for an item that opens a sub-menu.
inline constexpr std::uint32_t kMenuItemIsPopup = 0xFFFFFFFF;
// GetMenuState's answer when there is no such item.
inline constexpr std::uint32_t kNoMenuItem = 0xFFFFFFFF;

// GetSystemMenu(hwnd, revert): the window's menu, 0 when it has none. With `revert` the menu
// goes back to the standard items and the answer is 0.
Hmenu get_system_menu(Hwnd hwnd, bool revert);
// GetMenuItemCount: -1 when the menu is gone.
int get_menu_item_count(Hmenu menu);
// GetMenuItemID by position: the command id, 0 for a separator, kMenuItemIsPopup for a
// sub-menu (and for a position past the end).
std::uint32_t get_menu_item_id(Hmenu menu, int position);
// GetMenuState: the item's MF_* flags (MF_BYPOSITION or MF_BYCOMMAND in `flags`), kNoMenuItem
// when there is no such item.
std::uint32_t get_menu_state(Hmenu menu, std::uint32_t item, std::uint32_t flags);
// GetMenuStringW: copies the item's text into `buffer` (at most buffer.size() - 1 units and a
// NUL) and answers the units copied; 0 when there is no such item or it has no text.
int get_menu_string(Hmenu menu, std::uint32_t item, std::span<char16_t> buffer, std::uint32_t flags);

}  // namespace velmoth::platform
