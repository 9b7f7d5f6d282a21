// The window calls of platform/window.hpp on the simulated desktop.
#include <algorithm>

#include "base/text.hpp"
#include "platform/standin/desk/program_calls.hpp"
#include "platform/standin/desk/state.hpp"

namespace velmoth::platform {
namespace {

using desk::Desk;
using desk::WindowRec;

// Looks a window up and sets the last error either way, so a caller that gets 0 can tell a real
// zero from a bad handle. The pointer leads into the desk's records and is for use under the lock.
WindowRec* found(Desk& k, Hwnd h) {
  WindowRec* w = desk::find(k, h);
  desk::set_error(w == nullptr ? kERROR_INVALID_WINDOW_HANDLE : kERROR_SUCCESS);
  return w;
}

// What another program sees of the program's ShowWindow on one of its windows.
void note_show_of_another(const Desk& k, const WindowRec& w, int command) {
  if (w.pid == k.own_pid) return;
  desk::note_program_call((command == kSW_HIDE ? "hide " : "show ") + w.cls);
}

// The running check keeps a process id left from a stopped Explorer from matching.
bool is_explorer_window(const Desk& k, const WindowRec& w) {
  return k.explorer.running && w.pid == k.explorer.pid;
}

}  // namespace

// Adds the record under the lock, then sends WM_CREATE after releasing it, because the window
// procedure may call functions here that take the lock themselves. The window can already be found
// by its handle when that message arrives.
Hwnd create_window(const WindowSpec& spec) {
  Hwnd h = 0;
  WndProc proc;
  {
    auto l = desk::lock();
    Desk& k = desk::d();
    desk::ThreadQueue& q = desk::own_queue(k);
    // The message-only parent is a special value and not a window record, so it skips the lookup.
    if (spec.parent != 0 && spec.parent != kHWND_MESSAGE && desk::find(k, spec.parent) == nullptr) {
      desk::set_error(kERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    WindowRec w;
    w.cls = spec.class_name;
    w.title = spec.title;
    w.pid = k.own_pid;
    w.tid = q.tid;
    w.owner = spec.owner;
    w.parent = spec.parent;
    // Visible, minimised, maximised and topmost live in their own fields and are stripped from the
    // style words, so the two cannot disagree. A style of WS_POPUP | WS_VISIBLE is stored as
    // WS_POPUP with visible set, and get_window_long joins them again.
    w.style = spec.style & ~(kWS_VISIBLE | kWS_MINIMIZE | kWS_MAXIMIZE);
    w.ex_style = spec.ex_style & ~kWS_EX_TOPMOST;
    w.topmost = (spec.ex_style & kWS_EX_TOPMOST) != 0;
    w.rect = spec.rect;
    w.visible = (spec.style & kWS_VISIBLE) != 0 && spec.parent != kHWND_MESSAGE;
    w.maximized = (spec.style & kWS_MAXIMIZE) != 0;
    w.minimized = (spec.style & kWS_MINIMIZE) != 0;
    w.proc = spec.proc;
    h = desk::add_window(k, std::move(w));
    proc = spec.proc;
    desk::set_error(kERROR_SUCCESS);
  }
  if (proc) proc(h, kWM_CREATE, 0, 0);
  return h;
}

// Only the thread that created a window may destroy it. The procedure is copied under the lock and
// called without it, while the record still exists, so WM_DESTROY handlers can still query the
// window. Removal then goes by handle, since the record pointer may be stale after the unlocked
// stretch.
bool destroy_window(Hwnd hwnd) {
  WndProc proc;
  {
    auto l = desk::lock();
    Desk& k = desk::d();
    WindowRec* w = found(k, hwnd);
    if (w == nullptr) return false;
    if (w->pid != k.own_pid || w->tid != desk::calling_thread_id()) {
      desk::set_error(kERROR_ACCESS_DENIED);
      return false;
    }
    proc = w->proc;
  }
  if (proc) proc(hwnd, kWM_DESTROY, 0, 0);
  auto l = desk::lock();
  desk::remove_window(desk::d(), hwnd);
  return true;
}

// Closing is the one message with a default effect; the rest are answered with 0.
std::int64_t def_window_proc(Hwnd hwnd, std::uint32_t msg, std::uint64_t, std::int64_t) {
  if (msg == kWM_CLOSE) destroy_window(hwnd);
  return 0;
}

// Walks a copy of the z-order with the lock released, so the callback may call window functions or
// open and close windows. A handle may therefore be gone by its turn. Returns false when the
// callback stopped the walk.
bool enum_windows(const std::function<bool(Hwnd)>& callback) {
  std::vector<Hwnd> all;
  {
    auto l = desk::lock();
    all = desk::d().z;
  }
  for (Hwnd h : all)
    if (!callback(h)) return false;
  return true;
}

// First picks the list to search: top-level windows for no parent or the desktop, message-only
// windows, or one window's children. A parent without children leaves the list empty, which ends
// as an ordinary miss.
Hwnd find_window_ex(Hwnd parent, Hwnd child_after, const std::optional<std::string>& class_name,
                    const std::optional<std::string>& title) {
  auto l = desk::lock();
  Desk& k = desk::d();
  std::vector<Hwnd> scope;
  if (parent == 0 || parent == k.desktop) {
    scope = k.z;
  } else if (parent == kHWND_MESSAGE) {
    scope = k.message_only;
  } else if (auto it = k.children.find(parent); it != k.children.end()) {
    scope.assign(it->second.begin(), it->second.end());
  }
  auto it = scope.begin();
  if (child_after != 0) {
    // The search starts just behind this window, so passing each result back in walks through all
    // matches. With windows 10, 20, 30 in the list and 20 given, it begins at 30. A window outside
    // the list is an error.
    it = std::find(scope.begin(), scope.end(), child_after);
    if (it == scope.end()) {
      desk::set_error(kERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    ++it;
  }
  for (; it != scope.end(); ++it) {
    const WindowRec* w = desk::find(k, *it);
    if (w == nullptr) continue;
    // An absent class or title matches anything, while an empty title matches only untitled
    // windows.
    if (class_name && !equals_ignoring_case(w->cls, *class_name)) continue;
    if (title && !equals_ignoring_case(w->title, *title)) continue;
    desk::set_error(kERROR_SUCCESS);
    return *it;
  }
  // Finding nothing is not a failure: the last error says success, unlike the 0 for a bad
  // child_after.
  desk::set_error(kERROR_SUCCESS);
  return 0;
}

Hwnd get_desktop_window() {
  auto l = desk::lock();
  return desk::d().desktop;
}

Hwnd get_shell_window() {
  auto l = desk::lock();
  Desk& k = desk::d();
  return k.explorer.running ? k.explorer.progman : 0;
}

std::string get_class_name(Hwnd hwnd) {
  auto l = desk::lock();
  Desk& k = desk::d();
  if (hwnd == k.desktop) return "#32769";
  const WindowRec* w = found(k, hwnd);
  return w == nullptr ? std::string() : w->cls;
}

std::string internal_get_window_text(Hwnd hwnd) {
  auto l = desk::lock();
  const WindowRec* w = found(desk::d(), hwnd);
  return w == nullptr ? std::string() : w->title;
}

std::string get_window_text(Hwnd hwnd) { return internal_get_window_text(hwnd); }

bool set_window_text(Hwnd hwnd, const std::string& text) {
  auto l = desk::lock();
  Desk& k = desk::d();
  WindowRec* w = found(k, hwnd);
  if (w == nullptr) return false;
  // An unchanged title counts as success but raises no event, so repeated writes of the same text
  // do not wake listeners.
  if (w->title == text) return true;
  w->title = text;
  desk::emit_window(k, kEVENT_OBJECT_NAMECHANGE, *w);
  if (w->top_level()) desk::shell_notice(k, kHSHELL_REDRAW, hwnd);
  return true;
}

// A window with a host process reports that process id, together with its own thread id.
ThreadProcess get_window_thread_process_id(Hwnd hwnd) {
  auto l = desk::lock();
  const WindowRec* w = found(desk::d(), hwnd);
  if (w == nullptr) return ThreadProcess{};
  return ThreadProcess{w->tid, w->host_pid != 0 ? w->host_pid : w->pid};
}

bool is_window(Hwnd hwnd) {
  auto l = desk::lock();
  Desk& k = desk::d();
  return hwnd == k.desktop || desk::find(k, hwnd) != nullptr;
}

// Explorer's windows are synchronised first, and the record is looked up again because the earlier
// pointer may no longer hold. Cloaking plays no part in the answer.
bool is_window_visible(Hwnd hwnd) {
  auto l = desk::lock();
  Desk& k = desk::d();
  WindowRec* w = desk::find(k, hwnd);
  if (w == nullptr) return false;
  if (is_explorer_window(k, *w)) {
    desk::explorer_sync(k);
    w = desk::find(k, hwnd);
    if (w == nullptr) return false;
  }
  // A child is visible only while every parent is.
  while (w != nullptr && w->visible) {
    // The top of the parent chain was reached with every window on the way visible. A parent that
    // no longer exists ends the loop and gives false.
    if (w->parent == 0 || w->parent == kHWND_MESSAGE) return true;
    w = desk::find(k, w->parent);
  }
  return false;
}

bool is_iconic(Hwnd hwnd) {
  auto l = desk::lock();
  const WindowRec* w = desk::find(desk::d(), hwnd);
  return w != nullptr && w->minimized;
}

// A window minimised from the maximised state keeps its maximised flag but does not count as
// zoomed.
bool is_zoomed(Hwnd hwnd) {
  auto l = desk::lock();
  const WindowRec* w = desk::find(desk::d(), hwnd);
  return w != nullptr && w->maximized && !w->minimized;
}

// For a button in a dialog that is owned by a main window, GA_PARENT and GA_ROOT both give the
// dialog, and GA_ROOTOWNER goes on to the main window. A top-level window's parent is the desktop.
Hwnd get_ancestor(Hwnd hwnd, unsigned flags) {
  auto l = desk::lock();
  Desk& k = desk::d();
  const WindowRec* w = found(k, hwnd);
  if (w == nullptr) return 0;
  auto parent_of = [&](const WindowRec& x) -> Hwnd {
    if (x.parent == 0) return k.desktop;
    if (x.parent == kHWND_MESSAGE) return kHWND_MESSAGE;
    return x.parent;
  };
  switch (flags) {
    case kGA_PARENT: return parent_of(*w);
    case kGA_ROOT:
    case kGA_ROOTOWNER: {
      const WindowRec* cur = w;
      while (cur->parent != 0 && cur->parent != kHWND_MESSAGE) {
        const WindowRec* p = desk::find(k, cur->parent);
        // A link to a vanished window ends the climb at the last one that exists; the owner loop
        // does the same.
        if (p == nullptr) break;
        cur = p;
      }
      if (flags == kGA_ROOTOWNER) {
        while (cur->owner != 0) {
          const WindowRec* o = desk::find(k, cur->owner);
          if (o == nullptr) break;
          cur = o;
        }
      }
      return cur->hwnd;
    }
    default: desk::set_error(kERROR_INVALID_PARAMETER); return 0;
  }
}

Hwnd get_window(Hwnd hwnd, unsigned relation) {
  auto l = desk::lock();
  Desk& k = desk::d();
  const WindowRec* w = found(k, hwnd);
  if (w == nullptr) return 0;
  // The owner is answered before the top-level check, so it works for child windows too; the
  // z-order relations give them 0.
  if (relation == kGW_OWNER) return w->owner;
  if (!w->top_level()) return 0;
  auto it = std::find(k.z.begin(), k.z.end(), hwnd);
  if (it == k.z.end()) return 0;
  switch (relation) {
    case kGW_HWNDFIRST: return k.z.front();
    case kGW_HWNDLAST: return k.z.back();
    // The list runs from front to back, so the next window lies behind this one. Both ends answer
    // 0 instead of wrapping round.
    case kGW_HWNDNEXT: return (it + 1 == k.z.end()) ? 0 : *(it + 1);
    case kGW_HWNDPREV: return it == k.z.begin() ? 0 : *(it - 1);
    default: desk::set_error(kERROR_INVALID_PARAMETER); return 0;
  }
}

std::optional<Rect> get_window_rect(Hwnd hwnd) {
  auto l = desk::lock();
  Desk& k = desk::d();
  if (hwnd == k.desktop) {
    // The desktop's rectangle is the primary monitor's alone, not the one around all monitors, and
    // is empty when there is no primary.
    desk::Monitor* m = desk::primary_monitor(k);
    return m == nullptr ? Rect{} : m->rect;
  }
  const WindowRec* w = found(k, hwnd);
  if (w == nullptr) return std::nullopt;
  return desk::visible_rect(k, *w);
}

std::int64_t get_window_long(Hwnd hwnd, int index) {
  auto l = desk::lock();
  Desk& k = desk::d();
  WindowRec* w = found(k, hwnd);
  if (w == nullptr) return 0;
  // Synchronised before reading, since the visible bit below comes from the record; the pointer is
  // then fetched afresh.
  if (is_explorer_window(k, *w)) {
    desk::explorer_sync(k);
    w = desk::find(k, hwnd);
    if (w == nullptr) return 0;
  }
  switch (index) {
    case kGWL_STYLE:
      return static_cast<std::int64_t>(w->style | (w->visible ? kWS_VISIBLE : 0u) |
                                       (w->minimized ? kWS_MINIMIZE : 0u) |
                                       (w->maximized ? kWS_MAXIMIZE : 0u));
    case kGWL_EXSTYLE: return static_cast<std::int64_t>(w->ex_style | (w->topmost ? kWS_EX_TOPMOST : 0u));
    case kGWLP_USERDATA: return w->user_data;
    case kGWLP_HWNDPARENT: return w->owner;
    default: desk::set_error(kERROR_INVALID_PARAMETER); return 0;
  }
}

// Returns the old value in the form get_window_long gives. As the lookup clears the last error, a
// returned 0 with success means the old value was 0.
std::int64_t set_window_long(Hwnd hwnd, int index, std::int64_t value) {
  auto l = desk::lock();
  Desk& k = desk::d();
  WindowRec* w = found(k, hwnd);
  if (w == nullptr) return 0;
  std::int64_t old = 0;
  const auto v = static_cast<std::uint32_t>(value);
  switch (index) {
    case kGWL_STYLE:
      old =
          static_cast<std::int64_t>(w->style | (w->visible ? kWS_VISIBLE : 0u) |
                                    (w->minimized ? kWS_MINIMIZE : 0u) | (w->maximized ? kWS_MAXIMIZE : 0u));
      // State bits in the new value are dropped, so writing a style cannot show, hide, minimise or
      // maximise the window; the extended style likewise cannot change topmost.
      w->style = v & ~(kWS_VISIBLE | kWS_MINIMIZE | kWS_MAXIMIZE);
      break;
    case kGWL_EXSTYLE:
      old = static_cast<std::int64_t>(w->ex_style | (w->topmost ? kWS_EX_TOPMOST : 0u));
      w->ex_style = v & ~kWS_EX_TOPMOST;
      break;
    case kGWLP_USERDATA:
      old = w->user_data;
      w->user_data = value;
      break;
    case kGWLP_HWNDPARENT:
      old = w->owner;
      w->owner = value;
      break;
    default: desk::set_error(kERROR_INVALID_PARAMETER); return 0;
  }
  return old;
}

std::optional<std::uint32_t> dwm_cloaked(Hwnd hwnd) {
  auto l = desk::lock();
  const WindowRec* w = found(desk::d(), hwnd);
  if (w == nullptr) return std::nullopt;
  return w->cloaked ? 1u : 0u;  // DWM_CLOAKED_APP
}

// Rounded to the nearest whole number: a scale of 1.25 gives 120, and 1.1 gives 105.6, hence 106.
// A window off every monitor uses the nearest one.
std::uint32_t get_dpi_for_window(Hwnd hwnd) {
  auto l = desk::lock();
  Desk& k = desk::d();
  const WindowRec* w = found(k, hwnd);
  if (w == nullptr) return 0;
  desk::Monitor* m = desk::monitor_of_rect(k, w->rect, kMONITOR_DEFAULTTONEAREST);
  return m == nullptr ? 96 : static_cast<std::uint32_t>(96.0 * m->scale + 0.5);
}

bool show_window(Hwnd hwnd, int command) {
  auto l = desk::lock();
  Desk& k = desk::d();
  WindowRec* w = found(k, hwnd);
  if (w == nullptr) return false;
  // Read before the command is applied, because the result tells the earlier visibility.
  const bool was_visible = w->visible;
  note_show_of_another(k, *w, command);
  desk::apply_show(k, hwnd, command, k.own_pid);
  if (is_explorer_window(k, *w)) desk::explorer_write(k);
  return was_visible;
}

// The call is noted at once, but the change is queued. The queued step looks the window up again,
// as it may be destroyed by then. The result comes from the queue and does not tell the earlier
// visibility.
bool show_window_async(Hwnd hwnd, int command) {
  auto l = desk::lock();
  Desk& k = desk::d();
  WindowRec* target = found(k, hwnd);
  if (target == nullptr) return false;
  note_show_of_another(k, *target, command);
  const std::uint32_t caller = k.own_pid;
  return desk::queue_change(k, hwnd, [&k, hwnd, command, caller] {
    desk::WindowRec* w = desk::find(k, hwnd);
    if (w == nullptr) return;
    desk::apply_show(k, hwnd, command, caller);
    if (is_explorer_window(k, *w)) desk::explorer_write(k);
  });
}

// Direct and asynchronous calls share one closure, which runs at once under the lock already held
// or goes into the window's queue.
bool set_window_pos(Hwnd hwnd, Hwnd insert_after, std::int32_t x, std::int32_t y, std::int32_t cx,
                    std::int32_t cy, std::uint32_t flags) {
  auto l = desk::lock();
  Desk& k = desk::d();
  WindowRec* w = found(k, hwnd);
  if (w == nullptr) return false;
  const std::uint32_t caller = k.own_pid;
  auto change = [&k, hwnd, insert_after, x, y, cx, cy, flags, caller] {
    desk::WindowRec* target = desk::find(k, hwnd);
    if (target == nullptr) return;
    const bool was_visible = target->visible;
    desk::apply_pos(k, hwnd, insert_after, x, y, cx, cy, flags, caller);
    // Explorer's state is written only when visibility really changed, so moving or restacking its
    // windows does not cause a write.
    if (target->visible != was_visible && is_explorer_window(k, *target)) desk::explorer_write(k);
  };
  if (flags & kSWP_ASYNCWINDOWPOS) return desk::queue_change(k, hwnd, change);
  change();
  return true;
}

// Allowed when the foreground lock is off, when no window is in the foreground, when this process
// was granted the right, or when one of its own windows is already in front.
bool set_foreground_window(Hwnd hwnd) {
  auto l = desk::lock();
  Desk& k = desk::d();
  WindowRec* w = found(k, hwnd);
  if (w == nullptr || !w->top_level()) return false;
  const bool allowed =
      !k.foreground_lock || k.foreground == 0 || k.foreground_grant_pid == k.own_pid ||
      (desk::find(k, k.foreground) != nullptr && desk::find(k, k.foreground)->pid == k.own_pid);
  if (!allowed) {
    // Refused: the desktop flashes the window's taskbar button instead.
    w->flashing = true;
    desk::shell_notice(k, kHSHELL_FLASH, hwnd);
    desk::set_error(kERROR_ACCESS_DENIED);
    return false;
  }
  desk::set_foreground_locked(k, hwnd);
  return true;
}

Hwnd get_foreground_window() {
  auto l = desk::lock();
  return desk::d().foreground;
}

// The result tells whether the window was active before the call, not whether it flashes. A
// structure size other than 32 is refused before the window is looked up.
bool flash_window_ex(const FlashInfo& info) {
  auto l = desk::lock();
  Desk& k = desk::d();
  if (info.cb_size != 32) {
    desk::set_error(kERROR_INVALID_PARAMETER);
    return false;
  }
  WindowRec* w = found(k, info.hwnd);
  if (w == nullptr) return false;
  const bool was_active = k.foreground == info.hwnd;
  // The active window does not flash, and asking for it clears a flash left from earlier, just as
  // FLASHW_STOP does.
  w->flashing = info.flags != kFLASHW_STOP && !was_active;
  if (w->flashing) desk::shell_notice(k, kHSHELL_FLASH, info.hwnd);
  return was_active;
}

}  // namespace velmoth::platform
