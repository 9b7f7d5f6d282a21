// Window menus of the desk's windows, read as another program reads them. A menu handle is
// its window's handle moved into a range of its own, so it dies with the window.
#include "platform/system_menu.hpp"

#include <algorithm>

#include "platform/standin/desk/state.hpp"
#include "platform/wide_text.hpp"

namespace velmoth::platform {
namespace desk {

std::vector<MenuItemRec> standard_system_menu_items() {
  // As a program leaves it after showing it for a restored window: Restore greyed.
  return {{kSC_RESTORE, "&Restore", kMF_GRAYED},     {kSC_MOVE, "&Move", kMF_ENABLED},
          {kSC_SIZE, "&Size", kMF_ENABLED},          {kSC_MINIMIZE, "Mi&nimize", kMF_ENABLED},
          {kSC_MAXIMIZE, "Ma&ximize", kMF_ENABLED},  {0, "", kMF_SEPARATOR},
          {kSC_CLOSE, "&Close\tAlt+F4", kMF_ENABLED}};
}

}  // namespace desk

namespace {

constexpr Hmenu kMenuBase = Hmenu{1} << 48;

// The items of the menu, or none when the window is gone or has no menu. Caller holds the lock.
std::optional<std::vector<desk::MenuItemRec>> items_of(desk::Desk& k, Hmenu menu) {
  if (menu <= kMenuBase) return std::nullopt;
  const desk::WindowRec* w = desk::find(k, menu - kMenuBase);
  if (w == nullptr || !w->top_level() || !(w->style & kWS_SYSMENU)) return std::nullopt;
  return w->system_menu ? *w->system_menu : desk::standard_system_menu_items();
}

// The item at a position or with a command id.
const desk::MenuItemRec* item_of(const std::vector<desk::MenuItemRec>& items, std::uint32_t item,
                                 std::uint32_t flags) {
  if (flags & kMF_BYPOSITION) return item < items.size() ? &items[item] : nullptr;
  auto it = std::ranges::find_if(items, [&](const auto& i) { return i.id == item && item != 0; });
  return it == items.end() ? nullptr : &*it;
}

}  // namespace

Hmenu get_system_menu(Hwnd hwnd, bool revert) {
  auto l = desk::lock();
  desk::Desk& k = desk::d();
  desk::WindowRec* w = desk::find(k, hwnd);
  if (w == nullptr) {
    desk::set_error(kERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!w->top_level() || !(w->style & kWS_SYSMENU)) return 0;
  if (revert) {
    w->system_menu.reset();
    return 0;
  }
  return kMenuBase + hwnd;
}

int get_menu_item_count(Hmenu menu) {
  auto l = desk::lock();
  const auto items = items_of(desk::d(), menu);
  return items ? static_cast<int>(items->size()) : -1;
}

std::uint32_t get_menu_item_id(Hmenu menu, int position) {
  auto l = desk::lock();
  const auto items = items_of(desk::d(), menu);
  if (!items || position < 0 || static_cast<std::size_t>(position) >= items->size()) return kMenuItemIsPopup;
  const auto& item = (*items)[static_cast<std::size_t>(position)];
  if (item.state & kMF_POPUP) return kMenuItemIsPopup;
  return (item.state & kMF_SEPARATOR) ? 0 : item.id;
}

std::uint32_t get_menu_state(Hmenu menu, std::uint32_t item, std::uint32_t flags) {
  auto l = desk::lock();
  const auto items = items_of(desk::d(), menu);
  if (!items) return kNoMenuItem;
  const desk::MenuItemRec* found = item_of(*items, item, flags);
  return found ? found->state : kNoMenuItem;
}

int get_menu_string(Hmenu menu, std::uint32_t item, std::span<char16_t> buffer, std::uint32_t flags) {
  std::u16string text;
  {
    auto l = desk::lock();
    const auto items = items_of(desk::d(), menu);
    if (!items) return 0;
    const desk::MenuItemRec* found = item_of(*items, item, flags);
    if (found == nullptr) return 0;
    text = to_utf16(found->text);
  }
  if (buffer.empty()) return 0;
  const std::size_t n = std::min(text.size(), buffer.size() - 1);
  std::copy_n(text.begin(), n, buffer.begin());
  buffer[n] = u'\0';
  return static_cast<int>(n);
}

}  // namespace velmoth::platform
