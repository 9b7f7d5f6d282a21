// Pop-up menus of this process's programs: a handle table of menus and their items, and the
// one menu open at a time, whose modal loop runs on the thread that opened it until the control
// picks an item or dismisses it. Kept under a lock of its own, never held while calling into
// the desk or a window procedure.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "base/text.hpp"
#include "platform/message.hpp"
#include "platform/popup_menu.hpp"
#include "platform/standin/desk/popup_menu_control.hpp"
#include "platform/standin/modal_loop.hpp"
#include "platform/window.hpp"

namespace velmoth::platform {
namespace {

// Above the window menus' range (system_menu.cpp).
constexpr Hmenu kPopupBase = Hmenu{2} << 48;
constexpr int kMaxDepth = 16;
// Wakes a modal loop to look at its answer; carries nothing.
constexpr std::uint32_t kMenuWake = 0x8000 + 0x3A2;  // WM_APP range

struct ItemRec {
  std::uint32_t flags = 0;
  std::uint64_t item = 0;  // the id, or the sub-menu's handle
  std::string text;
};

struct MenuRec {
  std::vector<ItemRec> items;
  bool owned = false;  // a sub-menu of another menu
};

struct OpenMenu {
  desk::control::PopupMenuSeen seen;
  Hmenu menu = 0;
  std::uint32_t thread = 0;
  std::optional<std::uint32_t> answer;  // 0: dismissed
};

struct Menus {
  std::mutex mutex;
  std::condition_variable cv;
  std::map<Hmenu, MenuRec> menus;
  Hmenu next = kPopupBase;
  std::optional<OpenMenu> open;
};

Menus& menus() {
  static Menus m;
  return m;
}

// The items as the person sees them. Caller holds the lock.
std::vector<desk::control::PopupMenuItem> snapshot(const Menus& m, Hmenu menu, int depth) {
  std::vector<desk::control::PopupMenuItem> out;
  auto it = m.menus.find(menu);
  if (it == m.menus.end() || depth > kMaxDepth) return out;
  for (const ItemRec& i : it->second.items) {
    desk::control::PopupMenuItem item;
    item.text = i.text;
    item.flags = i.flags;
    if (i.flags & MF_POPUP)
      item.items = snapshot(m, static_cast<Hmenu>(i.item), depth + 1);
    else if (!(i.flags & MF_SEPARATOR))
      item.id = static_cast<std::uint32_t>(i.item);
    out.push_back(std::move(item));
  }
  return out;
}

void destroy_locked(Menus& m, Hmenu menu, int depth) {
  auto it = m.menus.find(menu);
  if (it == m.menus.end()) return;
  const std::vector<ItemRec> items = std::move(it->second.items);
  m.menus.erase(it);
  if (depth > kMaxDepth) return;
  for (const ItemRec& i : items)
    if (i.flags & MF_POPUP) destroy_locked(m, static_cast<Hmenu>(i.item), depth + 1);
}

// Sets the open menu's answer and wakes its loop. Caller holds the lock.
void answer_locked(Menus& m, std::uint32_t answer) {
  m.open->answer = answer;
  (void)post_thread_message(m.open->thread, kMenuWake, 0, 0);
  m.cv.notify_all();
}

}  // namespace

Hmenu create_popup_menu() {
  Menus& m = menus();
  std::lock_guard lock(m.mutex);
  const Hmenu h = ++m.next;
  m.menus[h] = MenuRec{};
  return h;
}

bool append_menu(Hmenu menu, std::uint32_t flags, std::uint64_t item, std::u16string_view text) {
  Menus& m = menus();
  std::lock_guard lock(m.mutex);
  auto it = m.menus.find(menu);
  if (it == m.menus.end()) return false;
  if (flags & MF_POPUP) {
    auto sub = m.menus.find(static_cast<Hmenu>(item));
    if (sub == m.menus.end() || sub->first == menu || sub->second.owned) return false;
    sub->second.owned = true;
  }
  it->second.items.push_back({flags, item, (flags & MF_SEPARATOR) ? std::string() : from_utf16_lossy(text)});
  return true;
}

bool destroy_menu(Hmenu menu) {
  Menus& m = menus();
  std::lock_guard lock(m.mutex);
  if (!m.menus.contains(menu)) return false;
  destroy_locked(m, menu, 0);
  return true;
}

std::int32_t track_popup_menu_ex(Hmenu menu, std::uint32_t flags, std::int32_t x, std::int32_t y,
                                 Hwnd owner) {
  if (!is_window(owner)) return 0;
  Menus& m = menus();
  ensure_message_queue();
  {
    std::lock_guard lock(m.mutex);
    if (!m.menus.contains(menu) || m.open) return 0;
    OpenMenu open;
    open.seen = {owner, Point{x, y}, flags, snapshot(m, menu, 0)};
    open.menu = menu;
    open.thread = current_thread_id();
    m.open = std::move(open);
    m.cv.notify_all();
  }
  standin::ModalHost* host = standin::thread_modal_host();
  if (host != nullptr) host->enter_modal();
  auto answered = [&] {
    std::lock_guard lock(m.mutex);
    return m.open->answer.has_value();
  };
  std::optional<int> quit;
  while (!answered()) {
    Msg msg;
    while (peek_message(msg, 0, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // A quit ends the menu; it is posted again for the thread's own loop.
        quit = static_cast<int>(msg.wparam);
        std::lock_guard lock(m.mutex);
        if (!m.open->answer) m.open->answer = 0;
        break;
      }
      if (msg.hwnd != 0) (void)dispatch_message(msg);
    }
    if (quit) break;
    if (host != nullptr) host->run_waiting_work();
    if (answered()) break;
    (void)wait_message(3'600'000);
  }
  if (host != nullptr) host->leave_modal();
  std::uint32_t answer = 0;
  {
    std::lock_guard lock(m.mutex);
    answer = *m.open->answer;
    m.open.reset();
    m.cv.notify_all();
  }
  if (quit) post_quit_message(*quit);
  if (flags & TPM_RETURNCMD) return static_cast<std::int32_t>(answer);
  if (answer == 0) return 0;
  (void)post_message(owner, WM_COMMAND, answer, 0);
  return 1;
}

namespace desk::control {

std::optional<PopupMenuSeen> open_popup_menu() {
  Menus& m = menus();
  std::lock_guard lock(m.mutex);
  if (!m.open || m.open->answer) return std::nullopt;
  return m.open->seen;
}

std::optional<PopupMenuSeen> wait_for_popup_menu() {
  Menus& m = menus();
  std::unique_lock lock(m.mutex);
  if (!m.cv.wait_for(lock, std::chrono::seconds(10), [&] { return m.open && !m.open->answer; }))
    return std::nullopt;
  return m.open->seen;
}

bool pick_popup_menu_item(const std::vector<std::size_t>& positions) {
  Menus& m = menus();
  std::lock_guard lock(m.mutex);
  if (!m.open || m.open->answer || positions.empty()) return false;
  const std::vector<PopupMenuItem>* items = &m.open->seen.items;
  const PopupMenuItem* item = nullptr;
  for (std::size_t k = 0; k < positions.size(); ++k) {
    if (positions[k] >= items->size()) return false;
    item = &(*items)[positions[k]];
    const bool last = k + 1 == positions.size();
    if (!last) {
      if (!(item->flags & MF_POPUP)) return false;
      items = &item->items;
    }
  }
  if (item->flags & (MF_POPUP | MF_SEPARATOR | MF_GRAYED | MF_DISABLED)) return false;
  answer_locked(m, item->id);
  return true;
}

bool dismiss_popup_menu() {
  Menus& m = menus();
  std::lock_guard lock(m.mutex);
  if (!m.open || m.open->answer) return false;
  answer_locked(m, 0);
  return true;
}

}  // namespace desk::control
}  // namespace velmoth::platform
