// The window state machine: the z-order with its topmost band, showing and hiding, moving,
// minimising and maximising, activation, and the events each change raises.
#include <algorithm>

#include "platform/standin/desk/picture.hpp"
#include "platform/standin/desk/state.hpp"

namespace velmoth::platform::desk {
namespace {

// Keeps a desk's windows in k.z, ordered front to back, and raises events as their state changes.
// add_window and remove_window bound a record's life, while apply_show and apply_pos turn commands
// and flags into state changes through show_now, hide_now and activate. An activation on a
// caller's behalf must pass may_take_foreground before set_foreground_locked raises the window and
// records it. When the foreground window goes away, activate_next picks its successor from k.z.
// Positions are computed after the moving window has been erased, since its own entry would shift
// them.
std::size_t index_of(const Desk& k, Hwnd h) {
  auto it = std::find(k.z.begin(), k.z.end(), h);
  return static_cast<std::size_t>(it - k.z.begin());
}

// The first position below the topmost band.
std::size_t band_start(Desk& k) {
  // Counts from the front until an entry is not topmost or has no record; two topmost windows
  // ahead of three others give 2.
  std::size_t i = 0;
  while (i < k.z.size()) {
    const WindowRec* w = find(k, k.z[i]);
    if (w == nullptr || !w->topmost) break;
    ++i;
  }
  return i;
}

// Every change of the order takes a window out first.
void z_erase(Desk& k, Hwnd h) {
  std::erase(k.z, h);
  note_picture_changed();
}

// A caller pid of 0 is not checked. Otherwise, while the lock is on and a window holds the
// foreground, only the process granted the right or the one owning that window may change it; a
// foreground handle without a record blocks nobody.
bool may_take_foreground(const Desk& k, std::uint32_t caller_pid) {
  if (caller_pid == 0 || !k.foreground_lock || k.foreground == 0) return true;
  if (k.foreground_grant_pid == caller_pid) return true;
  auto it = k.windows.find(k.foreground);
  return it == k.windows.end() || it->second.pid == caller_pid;
}

void show_now(Desk& k, WindowRec& w) {
  if (w.visible) return;
  w.visible = true;
  touch(k, w);
  emit_window(k, kEVENT_OBJECT_SHOW, w);
  // The shell hears of an unowned top-level window at its first showing, not at its creation;
  // hiding and showing it again sends no second notice.
  if (!w.ever_shown) {
    w.ever_shown = true;
    if (w.top_level() && w.owner == 0) shell_notice(k, kHSHELL_WINDOWCREATED, w.hwnd);
  }
}

void hide_now(Desk& k, WindowRec& w) {
  if (!w.visible) return;
  w.visible = false;
  touch(k, w);
  emit_window(k, kEVENT_OBJECT_HIDE, w);
  // Does nothing unless this window held the foreground.
  activate_next(k, w.hwnd);
}

void activate(Desk& k, WindowRec& w, std::uint32_t caller_pid) {
  if (!w.top_level()) return;
  if (may_take_foreground(k, caller_pid)) set_foreground_locked(k, w.hwnd);
}

}  // namespace

Hwnd add_window(Desk& k, WindowRec w, bool at_bottom) {
  const Hwnd h = k.next_hwnd;
  k.next_hwnd += 2;
  w.hwnd = h;
  w.desktop = k.current_desktop;
  // The record starts hidden so that show_now sees a real change and raises the show event after
  // the create event.
  const bool visible = w.visible;
  w.visible = false;
  const bool top_level = w.top_level();
  const bool message_only = w.parent == kHWND_MESSAGE;
  auto& rec = k.windows.emplace(h, std::move(w)).first->second;
  // Tested before the parent, because kHWND_MESSAGE sits in the parent field and would otherwise
  // be filed as a real parent window.
  if (message_only) {
    k.message_only.push_back(h);
  } else if (rec.parent != 0) {
    k.children[rec.parent].insert(h);
  } else if (top_level) {
    if (at_bottom)
      k.z.push_back(h);
    else
      k.z.insert(k.z.begin() + static_cast<std::ptrdiff_t>(rec.topmost ? 0 : band_start(k)), h);
  }
  emit_window(k, kEVENT_OBJECT_CREATE, rec);
  if (visible && !message_only) show_now(k, rec);
  return h;
}

void remove_window(Desk& k, Hwnd h) {
  WindowRec* w = find(k, h);
  if (w == nullptr) return;
  // Owned windows and children go first, as the desktop destroys them with their owner.
  std::vector<Hwnd> dependants;
  // Handles are collected first because each recursive call erases from k.windows, which must not
  // happen while it is being iterated.
  for (auto& [oh, ow] : k.windows)
    if (ow.owner == h || ow.parent == h) dependants.push_back(oh);
  for (Hwnd oh : dependants) remove_window(k, oh);
  w = find(k, h);
  if (w == nullptr) return;
  const bool was_shown = w->ever_shown && w->top_level() && w->owner == 0;
  touch(k, *w);  // the program's own window: its host learns that it is gone
  // Hidden here and not through hide_now, which would pass the foreground on before the window is
  // destroyed; that waits until the record is gone.
  if (w->visible) {
    w->visible = false;
    emit_window(k, kEVENT_OBJECT_HIDE, *w);
  }
  emit_window(k, kEVENT_OBJECT_DESTROY, *w);
  // Sent only for windows whose first showing could have been announced, so one that never
  // appeared leaves no notice.
  if (was_shown) shell_notice(k, kHSHELL_WINDOWDESTROYED, h);
  z_erase(k, h);
  std::erase(k.message_only, h);
  if (auto siblings = k.children.find(w->parent); siblings != k.children.end()) {
    siblings->second.erase(h);
    if (siblings->second.empty()) k.children.erase(siblings);
  }
  k.children.erase(h);
  const bool had_bar = std::erase_if(k.app_bars, [&](const AppBar& b) { return b.hwnd == h; }) > 0;
  std::erase_if(k.hot_keys, [&](const HotKey& hk) { return hk.hwnd == h; });
  for (auto& [tid, q] : k.queues) std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == h; });
  k.shell_hook_windows.erase(h);
  k.session_windows.erase(h);
  k.display_state_windows.erase(h);
  // The remembered lookup is dropped before the record is erased, so found_rec does not outlive
  // it.
  if (k.found_hwnd == h) {
    k.found_hwnd = 0;
    k.found_rec = nullptr;
  }
  k.windows.erase(h);
  if (k.foreground == h) activate_next(k, h);
  if (had_bar) recompute_work_areas(k);
}

void raise_in_band(Desk& k, Hwnd h) {
  WindowRec* w = find(k, h);
  if (w == nullptr || !w->top_level()) return;
  // With topmost T and ordinary A and B, raising B erases it to leave T, A, finds band start 1 and
  // gives T, B, A.
  z_erase(k, h);
  const std::size_t at = w->topmost ? 0 : band_start(k);
  k.z.insert(k.z.begin() + static_cast<std::ptrdiff_t>(at), h);
  touch(k, *w);
}

void set_rect(Desk& k, WindowRec& w, Rect r) {
  if (w.rect == r) return;
  w.rect = r;
  touch(k, w);
  emit_window(k, kEVENT_OBJECT_LOCATIONCHANGE, w);
}

// Reports where the window appears without changing w.rect: a minimised window gets a fixed
// off-screen place, and a maximised one its monitor's work area, so w.rect still holds the normal
// position.
Rect visible_rect(const Desk& k, const WindowRec& w) {
  if (w.minimized) return Rect{-32000, -32000, -32000 + 160, -32000 + 28};
  if (w.maximized) {
    Monitor* m = monitor_of_rect(const_cast<Desk&>(k), w.rect, kMONITOR_DEFAULTTONEAREST);
    if (m != nullptr) return m->work;
  }
  return w.rect;
}

void apply_show(Desk& k, Hwnd h, int command, std::uint32_t caller_pid) {
  WindowRec* w = find(k, h);
  if (w == nullptr) return;
  auto minimise = [&](bool activate_other) {
    if (!w->minimized) {
      w->minimized = true;
      emit_window(k, kEVENT_SYSTEM_MINIMIZESTART, *w);
      emit_window(k, kEVENT_OBJECT_LOCATIONCHANGE, *w);
    }
    show_now(k, *w);
    if (activate_other) activate_next(k, h);
  };
  // Undoes one state at a time: a window minimised while maximised comes back maximised, and only
  // a second call with from_max_too returns it to its normal rectangle.
  auto restore = [&](bool from_max_too) {
    if (w->minimized) {
      w->minimized = false;
      emit_window(k, kEVENT_SYSTEM_MINIMIZEEND, *w);
      emit_window(k, kEVENT_OBJECT_LOCATIONCHANGE, *w);
    } else if (from_max_too && w->maximized) {
      w->maximized = false;
      emit_window(k, kEVENT_OBJECT_LOCATIONCHANGE, *w);
    }
  };
  switch (command) {
    case kSW_HIDE: hide_now(k, *w); break;
    case kSW_SHOWNA: show_now(k, *w); break;
    case kSW_SHOW:
      show_now(k, *w);
      activate(k, *w, caller_pid);
      break;
    case kSW_SHOWNOACTIVATE:
      restore(false);
      show_now(k, *w);
      break;
    case kSW_SHOWNORMAL:
    case kSW_RESTORE:
      restore(true);
      show_now(k, *w);
      activate(k, *w, caller_pid);
      break;
    case kSW_MAXIMIZE:
      restore(false);
      if (!w->maximized) {
        w->maximized = true;
        emit_window(k, kEVENT_OBJECT_LOCATIONCHANGE, *w);
      }
      show_now(k, *w);
      activate(k, *w, caller_pid);
      break;
    case kSW_MINIMIZE:
    // The window stays visible in the record while minimised; only this form hands the foreground
    // on.
    case kSW_SHOWMINIMIZED: minimise(true); break;
    case kSW_SHOWMINNOACTIVE: minimise(false); break;
    default: break;
  }
  touch(k, *w);
}

void apply_pos(Desk& k, Hwnd h, Hwnd after, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
               std::uint32_t flags, std::uint32_t caller_pid) {
  WindowRec* w = find(k, h);
  if (w == nullptr) return;
  if (!(flags & kSWP_NOZORDER) && w->top_level()) {
    z_erase(k, h);
    std::size_t at = 0;
    if (after == kHWND_TOPMOST) {
      w->topmost = true;
      at = 0;
    } else if (after == kHWND_NOTOPMOST) {
      w->topmost = false;
      at = band_start(k);
    } else if (after == kHWND_TOP) {
      at = w->topmost ? 0 : band_start(k);
    } else if (after == kHWND_BOTTOM) {
      w->topmost = false;
      at = k.z.size();
    } else {
      const WindowRec* a = find(k, after);
      if (a == nullptr || !a->top_level()) {
        at = w->topmost ? 0 : band_start(k);
      } else {
        // Placed under a window, a window takes that window's band.
        w->topmost = a->topmost;
        // The index is taken with h already erased: moving A under C in A, B, C leaves B, C, so C
        // is at 1 and A goes in at 2. The clamp at the insertion covers an index past the end.
        at = index_of(k, after) + 1;
      }
    }
    k.z.insert(k.z.begin() + static_cast<std::ptrdiff_t>(std::min(at, k.z.size())), h);
  }
  if (!(flags & kSWP_NOMOVE) || !(flags & kSWP_NOSIZE)) {
    Rect cur = visible_rect(k, *w);
    Rect r = cur;
    // Moving keeps the current size and sizing keeps the new corner: from 10,10,110,60, a move to
    // 20,30 gives 20,30,120,80, and a size of 200 by 100 then gives 20,30,220,130.
    if (!(flags & kSWP_NOMOVE)) r = Rect{x, y, x + cur.width(), y + cur.height()};
    if (!(flags & kSWP_NOSIZE)) r.right = r.left + cx, r.bottom = r.top + cy;
    if (!w->minimized) {
      // Compared with the rectangle on screen, so a maximised window placed exactly on its work
      // area stays maximised and raises no event.
      if (w->maximized && r != cur) w->maximized = false;
      if (r != cur) {
        w->rect = r;
        emit_window(k, kEVENT_OBJECT_LOCATIONCHANGE, *w);
      }
    } else {
      w->rect = r;
    }
  }
  if (flags & kSWP_SHOWWINDOW) show_now(k, *w);
  // Runs after the show, so hiding wins when both flags are set, and the activation below then
  // skips the window.
  if (flags & kSWP_HIDEWINDOW) hide_now(k, *w);
  if (!(flags & kSWP_NOACTIVATE) && w->visible) activate(k, *w, caller_pid);
  touch(k, *w);
}

void set_foreground_locked(Desk& k, Hwnd h) {
  WindowRec* w = find(k, h);
  if (w == nullptr) return;
  // Comes before the early return so that activating the window already in the foreground still
  // brings it to the front of its band.
  raise_in_band(k, h);
  if (k.foreground == h) return;
  // The program's window that loses the foreground hears of it, whoever took it.
  if (const WindowRec* before = find(k, k.foreground); before != nullptr) touch(k, *before);
  k.foreground = h;
  // A grant lasts only until a window of some other process takes the foreground.
  if (k.foreground_grant_pid != w->pid) k.foreground_grant_pid = 0;
  emit(k, kEVENT_SYSTEM_FOREGROUND, h, kOBJID_WINDOW, kCHILDID_SELF, w->pid, w->tid);
  shell_notice(k, kHSHELL_RUDEAPPACTIVATED, h);
}

void activate_next(Desk& k, Hwnd leaving) {
  if (k.foreground != leaving) return;
  for (Hwnd h : k.z) {
    if (h == leaving) continue;
    const WindowRec* w = find(k, h);
    if (w == nullptr || !w->visible || w->minimized || w->cloaked) continue;
    if (w->ex_style & (kWS_EX_TOOLWINDOW | kWS_EX_NOACTIVATE)) continue;
    if (w->cls == "Progman" || w->cls == "Shell_TrayWnd" || w->cls == "Shell_SecondaryTrayWnd") continue;
    // This reorders k.z and so invalidates the loop's iterators; the return must follow at once.
    set_foreground_locked(k, h);
    return;
  }
  // With no candidate left the foreground is empty, and may_take_foreground then admits any
  // caller.
  k.foreground = 0;
}

}  // namespace velmoth::platform::desk
