// App bars and work areas, the user-notification state, and the shell's registrations for
// shell-hook, session and display-state notices.
#include <fmt/format.h>

#include <algorithm>

#include "platform/standin/desk/program_calls.hpp"
#include "platform/standin/desk/state.hpp"

namespace velmoth::platform::desk {
namespace {

// A piece of a monitor taken by a taskbar or an app bar, and the edge it is docked to.
struct Strip {
  std::uint32_t edge;
  Rect rc;
};

// Compares addresses within k.monitors. The nearest-monitor rule also places rectangles that lie
// off every screen.
bool same_monitor(Desk& k, const Rect& a, const Rect& b) {
  return monitor_of_rect(k, a, kMONITOR_DEFAULTTONEAREST) == monitor_of_rect(k, b, kMONITOR_DEFAULTTONEAREST);
}

// Explorer's taskbars hold their strips unless they auto-hide (a hidden window still holds
// its strip: only auto-hide gives it up).
std::vector<Strip> taskbar_strips(Desk& k) {
  std::vector<Strip> out;
  if (!k.explorer.running || (k.explorer.state & kABS_AUTOHIDE)) return out;
  // A tray window that no longer exists simply holds no strip.
  if (const WindowRec* t = find(k, k.explorer.tray)) out.push_back({kABE_BOTTOM, t->rect});
  for (auto& [dev, h] : k.explorer.secondary)
    if (const WindowRec* t = find(k, h)) out.push_back({kABE_BOTTOM, t->rect});
  return out;
}

// Ends are exclusive: 0 to 100 and 100 to 200 only touch, and do not overlap.
bool spans_overlap(std::int32_t a0, std::int32_t a1, std::int32_t b0, std::int32_t b1) {
  return std::max(a0, b0) < std::min(a1, b1);
}

// Moves a proposed strip inward past the strips that hold its edge before it.
void push_past(std::uint32_t edge, Rect& rc, const Rect& other) {
  // Each case moves the strip as a whole, so its thickness stays. At the bottom, a strip from 1050
  // to 1080 against a taskbar whose top is 1040 moves by 40, to 1010 to 1040. Strips that share no
  // stretch of the edge, or are already clear, stay put.
  switch (edge) {
    case kABE_BOTTOM:
      if (spans_overlap(rc.left, rc.right, other.left, other.right) && rc.bottom > other.top) {
        const std::int32_t dy = rc.bottom - other.top;
        rc.top -= dy, rc.bottom -= dy;
      }
      break;
    case kABE_TOP:
      if (spans_overlap(rc.left, rc.right, other.left, other.right) && rc.top < other.bottom) {
        const std::int32_t dy = other.bottom - rc.top;
        rc.top += dy, rc.bottom += dy;
      }
      break;
    case kABE_LEFT:
      if (spans_overlap(rc.top, rc.bottom, other.top, other.bottom) && rc.left < other.right) {
        const std::int32_t dx = other.right - rc.left;
        rc.left += dx, rc.right += dx;
      }
      break;
    case kABE_RIGHT:
      if (spans_overlap(rc.top, rc.bottom, other.top, other.bottom) && rc.right > other.left) {
        const std::int32_t dx = rc.right - other.left;
        rc.left -= dx, rc.right -= dx;
      }
      break;
    default: break;
  }
}

// `query` is set for ABM_QUERYPOS itself (the fault below touches only its answer).
void query_pos(Desk& k, const AppBar& self, std::uint32_t edge, Rect& rc, bool query) {
  std::vector<Strip> before = taskbar_strips(k);
  // Earlier registrations win: a bar gives way to those with a lower seq, never to later ones. The
  // list is in seq order because bars are appended with a rising number, so one pass stacks them
  // outward to inward.
  for (const AppBar& b : k.app_bars)
    if (b.has_pos && b.seq < self.seq) before.push_back({b.edge, b.rc});
  // Some desktops answer a bar's query as if its own strip were someone else's.
  if (query && k.fault_querypos_own_inner && self.has_pos && self.edge == edge)
    before.push_back({self.edge, self.rc});
  for (const Strip& s : before)
    if (s.edge == edge && same_monitor(k, s.rc, rc)) push_past(edge, rc, s.rc);
}

// The pointer goes into the app_bars vector and is stale once a bar is added or removed.
AppBar* bar_of(Desk& k, Hwnd h) {
  for (auto& b : k.app_bars)
    if (b.hwnd == h) return &b;
  return nullptr;
}

}  // namespace

// Registers the window if needed, then docks it as ABM_SETPOS would. A bar made here has callback
// 0, so recompute_work_areas posts it no position notice. It takes no lock itself.
void place_app_bar(Desk& k, Hwnd h, std::uint32_t edge, Rect rc) {
  AppBar* bar = bar_of(k, h);
  if (bar == nullptr) {
    k.app_bars.push_back(AppBar{h, 0, ++k.appbar_seq, false, 0, {}});
    bar = &k.app_bars.back();
  }
  query_pos(k, *bar, edge, rc, false);
  bar->has_pos = true;
  bar->edge = edge;
  bar->rc = rc;
  recompute_work_areas(k);
}

// Rebuilds each work area from the full monitor rectangle, so a strip that has gone gives its
// space back without being undone. Call it after any change to the bars or the taskbar's auto-hide
// state.
void recompute_work_areas(Desk& k) {
  std::vector<Strip> strips = taskbar_strips(k);
  for (const AppBar& b : k.app_bars)
    if (b.has_pos) strips.push_back({b.edge, b.rc});
  const Monitor* primary = primary_monitor(k);
  // Has to be saved before the loop, which overwrites the work areas that the final comparison
  // needs.
  const Rect old_primary = primary == nullptr ? Rect{} : primary->work;
  std::vector<Hmonitor> changed;
  for (Monitor& m : k.monitors) {
    Rect w = m.rect;
    for (const Strip& s : strips) {
      if (monitor_of_rect(k, s.rc, kMONITOR_DEFAULTTONEAREST) != &m) continue;
      switch (s.edge) {
        // Taking the smaller bound lets stacked strips combine in any order: tops at 1040 and 1010
        // leave the work area ending at 1010.
        case kABE_BOTTOM: w.bottom = std::min(w.bottom, s.rc.top); break;
        case kABE_TOP: w.top = std::max(w.top, s.rc.bottom); break;
        case kABE_LEFT: w.left = std::max(w.left, s.rc.right); break;
        case kABE_RIGHT: w.right = std::min(w.right, s.rc.left); break;
        default: break;
      }
    }
    if (w != m.work) changed.push_back(m.handle);
    m.work = w;
  }
  // Nothing is posted when the areas stay the same, even if a bar moved.
  if (changed.empty()) return;
  // Maximised windows follow their monitor's work area.
  for (auto& [h, w] : k.windows) {
    if (!w.maximized || w.minimized) continue;
    const Monitor* m = monitor_of_rect(k, w.rect, kMONITOR_DEFAULTTONEAREST);
    if (m != nullptr && std::find(changed.begin(), changed.end(), m->handle) != changed.end())
      emit_window(k, kEVENT_OBJECT_LOCATIONCHANGE, w);
  }
  for (const AppBar& b : k.app_bars)
    if (b.callback != 0) post_to(k, b.hwnd, b.callback, kABN_POSCHANGED, 0);
  if (primary != nullptr && primary->work != old_primary)
    post_to_all_top_level(k, kWM_SETTINGCHANGE, kSPI_SETWORKAREA, 0);
}

}  // namespace velmoth::platform::desk

namespace velmoth::platform {

using desk::Desk;

std::uint64_t sh_app_bar_message(std::uint32_t message, AppBarData& data) {
  auto l = desk::lock();
  Desk& k = desk::d();
  desk::explorer_sync(k);
  // A wrong structure size and a shell that is not running both look to the caller like a refused
  // message.
  if (data.cb_size != kAppBarDataSize || !k.explorer.running) return 0;
  const bool needs_window =
      message == kABM_NEW || message == kABM_REMOVE || message == kABM_QUERYPOS || message == kABM_SETPOS;
  if (needs_window && desk::find(k, data.hwnd) == nullptr) return 0;
  desk::AppBar* bar = desk::bar_of(k, data.hwnd);
  switch (message) {
    case kABM_NEW:
      // A window can hold one bar; a second ABM_NEW fails and leaves the first as it was.
      if (bar != nullptr) return 0;
      k.app_bars.push_back(desk::AppBar{data.hwnd, data.callback_message, ++k.appbar_seq, false, 0, {}});
      return 1;
    case kABM_REMOVE:
      if (bar == nullptr) return 0;
      // This leaves bar dangling, so nothing after it may use the pointer.
      std::erase_if(k.app_bars, [&](const desk::AppBar& b) { return b.hwnd == data.hwnd; });
      desk::recompute_work_areas(k);
      desk::note_program_call(fmt::format("appbar remove {:x}", data.hwnd));
      return 1;
    case kABM_QUERYPOS:
    case kABM_SETPOS:
      if (bar == nullptr || data.edge > kABE_BOTTOM) return 0;
      // Both messages write the adjusted rectangle back to the caller; ABM_SETPOS also stores it
      // and updates the work areas.
      desk::query_pos(k, *bar, data.edge, data.rc, message == kABM_QUERYPOS);
      if (message == kABM_SETPOS) {
        bar->has_pos = true;
        bar->edge = data.edge;
        bar->rc = data.rc;
        desk::recompute_work_areas(k);
      }
      return 1;
    case kABM_GETSTATE: return k.explorer.state;
    case kABM_SETSTATE: {
      std::uint32_t state = static_cast<std::uint32_t>(data.lparam) & (kABS_AUTOHIDE | kABS_ALWAYSONTOP);
      // The request still succeeds when auto-hide is refused; the caller sees the refusal by
      // asking for the state again.
      if (k.explorer.refuse_autohide) state &= ~kABS_AUTOHIDE;
      // An unchanged state skips both the write and the recomputation.
      if (state != k.explorer.state) {
        k.explorer.state = state;
        desk::explorer_write(k);
        desk::recompute_work_areas(k);
      }
      return 1;
    }
    case kABM_GETTASKBARPOS: {
      const desk::WindowRec* t = desk::find(k, k.explorer.tray);
      if (t == nullptr) return 0;
      data.hwnd = t->hwnd;
      data.edge = kABE_BOTTOM;
      data.rc = t->rect;
      return 1;
    }
    case kABM_GETAUTOHIDEBAR:
      // The taskbars here sit at the bottom, so other edges answer zero even while auto-hide is
      // on.
      return (k.explorer.state & kABS_AUTOHIDE) && data.edge == kABE_BOTTOM
                 ? static_cast<std::uint64_t>(k.explorer.tray)
                 : 0;
    case kABM_ACTIVATE:
    case kABM_WINDOWPOSCHANGED: return 1;
    default: return 0;
  }
}

std::expected<std::uint32_t, std::int32_t> sh_query_user_notification_state() {
  auto l = desk::lock();
  Desk& k = desk::d();
  // A set error takes precedence over a set state; with neither, notifications are accepted.
  if (k.notification_error != 0) return std::unexpected(k.notification_error);
  return k.notification_state.value_or(kQUNS_ACCEPTS_NOTIFICATIONS);
}

namespace {

// One body for three registries: the member pointer picks the set. It returns false without
// setting an error when a window is added twice or removed while absent; the error is kept for
// windows that do not exist or belong to another process.
bool register_in(std::set<Hwnd> Desk::*set, Hwnd hwnd, bool add) {
  auto l = desk::lock();
  Desk& k = desk::d();
  const desk::WindowRec* w = desk::find(k, hwnd);
  if (w == nullptr || w->pid != k.own_pid) {
    desk::set_error(kERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (add) return (k.*set).insert(hwnd).second;
  return (k.*set).erase(hwnd) > 0;
}

}  // namespace

// The message name is registered first, even if the window is then refused. The inner block gives
// up its lock before register_in takes its own.
bool register_shell_hook_window(Hwnd hwnd) {
  {
    auto l = desk::lock();
    desk::registered_message(desk::d(), "SHELLHOOK");
  }
  return register_in(&Desk::shell_hook_windows, hwnd, true);
}
bool deregister_shell_hook_window(Hwnd hwnd) { return register_in(&Desk::shell_hook_windows, hwnd, false); }
bool wts_register_session_notification(Hwnd hwnd) { return register_in(&Desk::session_windows, hwnd, true); }
bool wts_unregister_session_notification(Hwnd hwnd) {
  return register_in(&Desk::session_windows, hwnd, false);
}
bool register_display_state_notification(Hwnd hwnd) {
  return register_in(&Desk::display_state_windows, hwnd, true);
}

}  // namespace velmoth::platform
