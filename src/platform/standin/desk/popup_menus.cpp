// Pop-up menus of this process's programs: a handle table of menus and their items, and the
// one menu open at a time, whose modal loop runs on the thread that opened it until the user
// picks an item or dismisses it. Each open level of the menu is a window of class "#32768" on
// the desk (popup_menu_view.hpp), which the user's pointer and keys reach. Kept under a lock of
// its own, taken before the desk's when both are needed, never while the desk's is held.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "base/text.hpp"
#include "platform/display.hpp"
#include "platform/message.hpp"
#include "platform/popup_menu.hpp"
#include "platform/standin/desk/picture.hpp"
#include "platform/standin/desk/popup_menu_control.hpp"
#include "platform/standin/desk/popup_menu_view.hpp"
#include "platform/standin/desk/state.hpp"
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

// One open level: the menu itself, or a sub-menu opened from the level before it.
struct Level {
  std::vector<std::size_t> path;  // the sub-menu items' positions leading here (empty: the menu)
  desk::MenuLayout layout;
  Rect rect;
  int hover = -1;
  Hwnd hwnd = 0;  // its window on the desk
};

struct OpenMenu {
  desk::control::PopupMenuSeen seen;
  Hmenu menu = 0;
  std::uint32_t thread = 0;
  std::optional<std::uint32_t> answer;  // 0: dismissed
  std::vector<Level> levels;            // the menu first; empty once answered
  Rect work;                            // the work area of the monitor it opened on
  bool cues = false;                    // the keyboard cues (access keys underlined) show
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

std::atomic<std::uint64_t> g_picture_version{1};

void picture_changed() {
  g_picture_version.fetch_add(1, std::memory_order_relaxed);
  desk::note_picture_changed();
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
    if (i.flags & kMF_POPUP)
      item.items = snapshot(m, static_cast<Hmenu>(i.item), depth + 1);
    else if (!(i.flags & kMF_SEPARATOR))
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
    if (i.flags & kMF_POPUP) destroy_locked(m, static_cast<Hmenu>(i.item), depth + 1);
}

const std::vector<desk::control::PopupMenuItem>& items_of(const OpenMenu& o, const Level& level) {
  const std::vector<desk::control::PopupMenuItem>* items = &o.seen.items;
  for (const std::size_t k : level.path) items = &(*items)[k].items;
  return *items;
}

// A level's window on the desk, shown above every other window. The menus' lock is held.
Hwnd add_level_window(const OpenMenu& o, Rect r) {
  auto l = desk::lock();
  desk::Desk& k = desk::d();
  desk::WindowRec w;
  w.pid = k.own_pid;
  w.tid = o.thread;
  w.owner = o.seen.owner;
  w.cls = desk::kMenuWindowClass;
  w.style = kWS_POPUP;
  w.ex_style = kWS_EX_TOOLWINDOW | kWS_EX_WINDOWEDGE | 0x0001;  // WS_EX_DLGMODALFRAME
  w.rect = r;
  w.topmost = true;
  w.visible = true;
  return desk::add_window(k, std::move(w));
}

// Closes the levels from `depth` on (their windows leave the desk). The menus' lock is held.
void close_levels_locked(OpenMenu& o, std::size_t depth) {
  if (depth >= o.levels.size()) return;
  {
    auto l = desk::lock();
    for (std::size_t i = depth; i < o.levels.size(); ++i) desk::remove_window(desk::d(), o.levels[i].hwnd);
  }
  o.levels.resize(depth);
  picture_changed();
}

void open_level_locked(OpenMenu& o, std::vector<std::size_t> path, Rect rect, desk::MenuLayout layout) {
  Level level;
  level.path = std::move(path);
  level.layout = std::move(layout);
  level.rect = rect;
  level.hwnd = add_level_window(o, rect);
  o.levels.push_back(std::move(level));
  picture_changed();
}

bool selectable(const desk::control::PopupMenuItem& item) { return (item.flags & kMF_SEPARATOR) == 0; }
bool enabled(const desk::control::PopupMenuItem& item) {
  return (item.flags & (kMF_SEPARATOR | kMF_GRAYED | kMF_DISABLED)) == 0;
}

// Opens the sub-menu of item `index` of level `at`, closing any deeper level first; with
// `first`, its first item is highlighted (as the keys open it). False when the item holds no
// sub-menu that can open. The menus' lock is held.
bool open_sub_menu_locked(OpenMenu& o, std::size_t at, std::size_t index, bool first) {
  const auto& items = items_of(o, o.levels[at]);
  if (index >= items.size()) return false;
  const auto& item = items[index];
  if (!(item.flags & kMF_POPUP) || !enabled(item) || item.items.empty()) return false;
  if (o.levels.size() > at + 1 && o.levels[at + 1].path.back() == index) {
    if (first && o.levels[at + 1].hover < 0) o.levels[at + 1].hover = 0, picture_changed();
    return true;
  }
  close_levels_locked(o, at + 1);
  const Level& parent = o.levels[at];
  const Rect r = parent.layout.items[index];
  const Rect item_on_screen{parent.rect.left + r.left, parent.rect.top + r.top, parent.rect.left + r.right,
                            parent.rect.top + r.bottom};
  desk::MenuLayout layout = desk::layout_menu(item.items);
  const Rect placed = desk::place_sub_menu(layout.width, layout.height, parent.rect, item_on_screen, o.work);
  std::vector<std::size_t> path = parent.path;
  path.push_back(index);
  open_level_locked(o, std::move(path), placed, std::move(layout));
  if (first) {
    const auto& sub = items_of(o, o.levels.back());
    for (std::size_t i = 0; i < sub.size(); ++i)
      if (selectable(sub[i])) {
        o.levels.back().hover = static_cast<int>(i);
        break;
      }
  }
  return true;
}

void set_hover_locked(Level& level, int hover) {
  if (level.hover == hover) return;
  level.hover = hover;
  picture_changed();
}

// The deepest level under `p` and the item there (-1: none); {-1, -1} outside every level.
std::pair<int, int> hit_locked(const OpenMenu& o, Point p) {
  for (int i = static_cast<int>(o.levels.size()) - 1; i >= 0; --i) {
    const Level& level = o.levels[static_cast<std::size_t>(i)];
    const Rect& r = level.rect;
    if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) continue;
    const Point in{p.x - r.left, p.y - r.top};
    for (std::size_t k = 0; k < level.layout.items.size(); ++k) {
      const Rect& ir = level.layout.items[k];
      if (in.x >= ir.left && in.x < ir.right && in.y >= ir.top && in.y < ir.bottom)
        return {i, static_cast<int>(k)};
    }
    return {i, -1};
  }
  return {-1, -1};
}

// The pointer over item `index` of level `at`: highlighted (a separator highlights nothing), a
// deeper level that is not its sub-menu closed, its sub-menu opened. The menus' lock is held.
void point_at_locked(OpenMenu& o, std::size_t at, int index) {
  const auto& items = items_of(o, o.levels[at]);
  const bool real = index >= 0 && selectable(items[static_cast<std::size_t>(index)]);
  const bool its_sub_open =
      real && o.levels.size() > at + 1 && o.levels[at + 1].path.back() == static_cast<std::size_t>(index);
  if (!its_sub_open) close_levels_locked(o, at + 1);
  set_hover_locked(o.levels[at], real ? index : -1);
  if (real && !its_sub_open) (void)open_sub_menu_locked(o, at, static_cast<std::size_t>(index), false);
}

// Sets the open menu's answer, takes its windows off the desk and wakes its loop. Caller holds
// the lock.
void answer_locked(Menus& m, std::uint32_t answer) {
  m.open->answer = answer;
  close_levels_locked(*m.open, 0);
  (void)post_thread_message(m.open->thread, kMenuWake, 0, 0);
  m.cv.notify_all();
}

// The menu is open and waits for the user. Caller holds the lock.
bool waiting(const Menus& m) { return m.open && !m.open->answer; }

// What the user sees of the open menu. Caller holds the lock.
desk::control::PopupMenuSeen seen_locked(const OpenMenu& o) {
  desk::control::PopupMenuSeen seen = o.seen;
  for (const Level& level : o.levels) {
    desk::control::PopupMenuLevel shown{level.hwnd, level.rect, level.hover, {}};
    for (const Rect& r : level.layout.items)
      shown.items.push_back(Rect{level.rect.left + r.left, level.rect.top + r.top, level.rect.left + r.right,
                                 level.rect.top + r.bottom});
    seen.levels.push_back(std::move(shown));
  }
  return seen;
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
  if (flags & kMF_POPUP) {
    auto sub = m.menus.find(static_cast<Hmenu>(item));
    if (sub == m.menus.end() || sub->first == menu || sub->second.owned) return false;
    sub->second.owned = true;
  }
  it->second.items.push_back({flags, item, (flags & kMF_SEPARATOR) ? std::string() : from_utf16_lossy(text)});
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
    open.seen = {owner, Point{x, y}, flags, snapshot(m, menu, 0), {}};
    open.menu = menu;
    open.thread = current_thread_id();
    {
      auto l = desk::lock();
      desk::Desk& k = desk::d();
      if (const desk::Monitor* on =
              desk::monitor_of_rect(k, Rect{x, y, x + 1, y + 1}, kMONITOR_DEFAULTTONEAREST))
        open.work = on->work;
    }
    desk::MenuLayout layout = desk::layout_menu(open.seen.items);
    const Rect placed = desk::place_menu(layout.width, layout.height, Point{x, y}, flags, open.work);
    m.open = std::move(open);
    open_level_locked(*m.open, {}, placed, std::move(layout));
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
    while (peek_message(msg, 0, 0, 0, kPM_REMOVE)) {
      if (msg.message == kWM_QUIT) {
        // A quit ends the menu; it is posted again for the thread's own loop.
        quit = static_cast<int>(msg.wparam);
        std::lock_guard lock(m.mutex);
        if (!m.open->answer) answer_locked(m, 0);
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
    close_levels_locked(*m.open, 0);
    m.open.reset();
    m.cv.notify_all();
  }
  if (quit) post_quit_message(*quit);
  if (flags & kTPM_RETURNCMD) return static_cast<std::int32_t>(answer);
  if (answer == 0) return 0;
  (void)post_message(owner, kWM_COMMAND, answer, 0);
  return 1;
}

namespace desk::control {

std::optional<PopupMenuSeen> open_popup_menu() {
  Menus& m = menus();
  std::lock_guard lock(m.mutex);
  if (!m.open || m.open->answer) return std::nullopt;
  return seen_locked(*m.open);
}

std::optional<PopupMenuSeen> wait_for_popup_menu() {
  Menus& m = menus();
  std::unique_lock lock(m.mutex);
  if (!m.cv.wait_for(lock, std::chrono::seconds(10), [&] { return m.open && !m.open->answer; }))
    return std::nullopt;
  return seen_locked(*m.open);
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
      if (!(item->flags & kMF_POPUP)) return false;
      items = &item->items;
    }
  }
  if (item->flags & (kMF_POPUP | kMF_SEPARATOR | kMF_GRAYED | kMF_DISABLED)) return false;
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

namespace desk {

std::optional<Image> popup_menu_picture(Hwnd hwnd) {
  Menus& m = menus();
  std::lock_guard lock(m.mutex);
  if (!m.open || hwnd == 0) return std::nullopt;
  for (const Level& level : m.open->levels)
    if (level.hwnd == hwnd)
      return draw_menu(items_of(*m.open, level), level.layout, level.hover, m.open->cues);
  return std::nullopt;
}

std::uint64_t popup_menu_picture_version() { return g_picture_version.load(std::memory_order_relaxed); }

std::optional<Hwnd> popup_menu_move(Point p) {
  Menus& m = menus();
  std::lock_guard lock(m.mutex);
  if (!waiting(m)) return std::nullopt;
  OpenMenu& o = *m.open;
  const auto [at, index] = hit_locked(o, p);
  if (at < 0) {
    // Off the menu: the deepest level keeps no highlight (a level with its sub-menu open
    // keeps the item it came from).
    set_hover_locked(o.levels.back(), -1);
    return Hwnd{0};
  }
  point_at_locked(o, static_cast<std::size_t>(at), index);
  return o.levels[static_cast<std::size_t>(at)].hwnd;
}

std::optional<Hwnd> popup_menu_button(Point p, int button, bool down) {
  Menus& m = menus();
  std::lock_guard lock(m.mutex);
  if (!waiting(m)) return std::nullopt;
  OpenMenu& o = *m.open;
  const auto [at, index] = hit_locked(o, p);
  if (at < 0) {
    if (down) answer_locked(m, 0);  // a press elsewhere closes the menu
    return Hwnd{0};
  }
  const Hwnd took = o.levels[static_cast<std::size_t>(at)].hwnd;
  point_at_locked(o, static_cast<std::size_t>(at), index);
  if (down || index < 0 || button == 2) return took;
  if (button == 1 && !(o.seen.flags & kTPM_RIGHTBUTTON)) return took;
  const auto& item = items_of(o, o.levels[static_cast<std::size_t>(at)])[static_cast<std::size_t>(index)];
  if (enabled(item) && !(item.flags & kMF_POPUP)) answer_locked(m, item.id);
  return took;
}

bool popup_menu_key(std::uint32_t vk) {
  constexpr std::uint32_t kEnter = 0x0D, kEscape = 0x1B, kSpace = 0x20, kAlt = 0x12, kEnd = 0x23,
                          kHome = 0x24, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;
  Menus& m = menus();
  std::lock_guard lock(m.mutex);
  if (!waiting(m)) return false;
  OpenMenu& o = *m.open;
  if (!o.cues) {
    o.cues = true;
    picture_changed();
  }
  if (vk == kAlt) {
    answer_locked(m, 0);
    return true;
  }
  const std::size_t at = o.levels.size() - 1;
  Level& level = o.levels[at];
  const auto& items = items_of(o, level);
  const int count = static_cast<int>(items.size());
  // The next selectable item from `from` in steps of `step`, round the end; -1: none.
  const auto next = [&](int from, int step) {
    for (int n = 1, i = from; n <= count; ++n) {
      i = ((i + step) % count + count) % count;
      if (selectable(items[static_cast<std::size_t>(i)])) return i;
    }
    return -1;
  };
  // Enter on an item: a command picks, a sub-menu opens.
  const auto choose = [&](int index) {
    if (index < 0) return;
    const auto& item = items[static_cast<std::size_t>(index)];
    if (item.flags & kMF_POPUP) {
      (void)open_sub_menu_locked(o, at, static_cast<std::size_t>(index), true);
    } else if (enabled(item)) {
      answer_locked(m, item.id);
    }
  };
  switch (vk) {
    case kEscape:
      if (at == 0) {
        answer_locked(m, 0);
      } else {
        close_levels_locked(o, at);
      }
      return true;
    case kLeft:
      if (at > 0) close_levels_locked(o, at);
      return true;
    case kDown:
    case kUp:
      if (count > 0)
        set_hover_locked(
            level, next(level.hover < 0 ? (vk == kDown ? -1 : count) : level.hover, vk == kDown ? 1 : -1));
      return true;
    case kHome:
      if (count > 0) set_hover_locked(level, next(-1, 1));
      return true;
    case kEnd:
      if (count > 0) set_hover_locked(level, next(count, -1));
      return true;
    case kRight:
      if (level.hover >= 0) (void)open_sub_menu_locked(o, at, static_cast<std::size_t>(level.hover), true);
      return true;
    case kEnter:
    case kSpace: choose(level.hover); return true;
    default: break;
  }
  const bool letter = (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9');
  if (!letter || count == 0) return true;
  const char wanted = static_cast<char>(std::tolower(static_cast<int>(vk)));
  // The items the key is the access key of; without any, those it is the first letter of.
  std::vector<int> matches;
  for (int pass = 0; pass < 2 && matches.empty(); ++pass)
    for (int i = 0; i < count; ++i) {
      const auto& item = items[static_cast<std::size_t>(i)];
      if (!selectable(item)) continue;
      const MenuLabel label = menu_label(item.text);
      const char key =
          pass == 0 ? access_key(label)
                    : (label.text.empty()
                           ? 0
                           : static_cast<char>(std::tolower(static_cast<unsigned char>(label.text[0]))));
      if (key == wanted) matches.push_back(i);
    }
  if (matches.size() == 1) {
    set_hover_locked(level, matches[0]);
    choose(matches[0]);
  } else if (!matches.empty()) {
    const auto after = std::upper_bound(matches.begin(), matches.end(), level.hover);
    set_hover_locked(level, after == matches.end() ? matches.front() : *after);
  }
  return true;
}

}  // namespace desk
}  // namespace velmoth::platform
