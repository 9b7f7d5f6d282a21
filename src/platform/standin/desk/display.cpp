// Monitors and system metrics of the simulated session.
#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/standin/desk/state.hpp"

namespace velmoth::platform::desk {

// Without a monitor marked primary the first one stands in, so the result is null only when the
// list is empty. The pointer goes into k.monitors and holds only while that list is unchanged.
Monitor* primary_monitor(Desk& k) {
  for (auto& m : k.monitors)
    if (m.primary) return &m;
  return k.monitors.empty() ? nullptr : &k.monitors.front();
}

namespace {

// The sides are widened to 64 bits before subtracting, so rectangles far apart do not overflow.
// Both must be positive, as two negative sides would multiply to a positive area.
std::int64_t overlap(const Rect& a, const Rect& b) {
  const std::int64_t w = std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
  const std::int64_t h = std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
  return (w > 0 && h > 0) ? w * h : 0;
}

// The squared distance to the nearest pixel inside the rectangle. Right and bottom are exclusive,
// hence the + 1: with right = 1920, x = 1919 gives 0 and x = 1920 gives 1.
std::int64_t distance(const Rect& r, Point p) {
  const std::int64_t dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
  const std::int64_t dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
  return dx * dx + dy * dy;
}

// The nearest search is passed as a callable, so it runs only for the flag that needs it. Any flag
// other than these two gives null.
Monitor* fallback(Desk& k, std::uint32_t flags, auto&& nearest) {
  if (flags == kMONITOR_DEFAULTTOPRIMARY) return primary_monitor(k);
  if (flags == kMONITOR_DEFAULTTONEAREST) return nearest();
  return nullptr;
}

}  // namespace

// The largest overlap wins, and on a tie the monitor earlier in the list, because the comparison
// is strict. The flags matter only when no monitor overlaps the rectangle at all.
Monitor* monitor_of_rect(Desk& k, const Rect& r, std::uint32_t flags) {
  Monitor* best = nullptr;
  std::int64_t best_area = 0;
  for (auto& m : k.monitors) {
    const std::int64_t a = overlap(m.rect, r);
    if (a > best_area) best = &m, best_area = a;
  }
  if (best != nullptr) return best;
  return fallback(k, flags, [&]() -> Monitor* {
    // Nearness is measured from the rectangle's centre, not its edges; here too the earlier
    // monitor wins a tie.
    const Point c{r.left + r.width() / 2, r.top + r.height() / 2};
    Monitor* n = nullptr;
    std::int64_t nd = LLONG_MAX;
    for (auto& m : k.monitors)
      if (const std::int64_t dd = distance(m.rect, c); dd < nd) n = &m, nd = dd;
    return n;
  });
}

}  // namespace velmoth::platform::desk

namespace velmoth::platform {

using desk::Desk;
using desk::Monitor;

std::vector<Hmonitor> enum_display_monitors() {
  auto l = desk::lock();
  std::vector<Hmonitor> out;
  for (const auto& m : desk::d().monitors) out.push_back(m.handle);
  return out;
}

Hmonitor monitor_from_window(Hwnd hwnd, std::uint32_t flags) {
  auto l = desk::lock();
  Desk& k = desk::d();
  const desk::WindowRec* w = desk::find(k, hwnd);
  // An unknown window sets the error but still gets the primary monitor unless the flag is
  // kMONITOR_DEFAULTTONULL, so a nonzero handle does not prove the window exists.
  if (w == nullptr) {
    desk::set_error(kERROR_INVALID_WINDOW_HANDLE);
    Monitor* m = flags == kMONITOR_DEFAULTTONULL ? nullptr : desk::primary_monitor(k);
    return m == nullptr ? 0 : m->handle;
  }
  // A minimised window belongs to the monitor it will come back on.
  Monitor* m = desk::monitor_of_rect(k, w->rect, flags);
  return m == nullptr ? 0 : m->handle;
}

Hmonitor monitor_from_point(Point pt, std::uint32_t flags) {
  auto l = desk::lock();
  Desk& k = desk::d();
  // The point becomes a rectangle of one pixel, since an empty one has no overlap with any monitor
  // and would go to the fallback even in the middle of a screen.
  Monitor* m = desk::monitor_of_rect(k, Rect{pt.x, pt.y, pt.x + 1, pt.y + 1}, flags);
  return m == nullptr ? 0 : m->handle;
}

std::optional<MonitorInfoEx> get_monitor_info(Hmonitor monitor) {
  auto l = desk::lock();
  Desk& k = desk::d();
  // Another process may have changed the taskbar record, and with it the work areas, so this comes
  // before m.work is read.
  desk::explorer_sync(k);
  for (const auto& m : k.monitors)
    if (m.handle == monitor)
      return MonitorInfoEx{m.rect, m.work, m.primary ? kMONITORINFOF_PRIMARY : 0u, m.device};
  desk::set_error(kERROR_INVALID_PARAMETER);
  return std::nullopt;
}

std::uint32_t get_dpi_for_monitor(Hmonitor monitor) {
  auto l = desk::lock();
  // A scale of 1.25 gives 120 and 1.5 gives 144. An unknown handle gives 0 and, unlike
  // get_monitor_info, sets no error.
  for (const auto& m : desk::d().monitors)
    if (m.handle == monitor) return static_cast<std::uint32_t>(std::lround(96.0 * m.scale));
  return 0;
}

int get_system_metrics(int index) {
  auto l = desk::lock();
  Desk& k = desk::d();
  Monitor* p = desk::primary_monitor(k);
  Rect virt{};
  if (!k.monitors.empty()) {
    // The bounding box grows from a real monitor, not from zeros, which would pull the origin in.
    // Monitors spanning 0 to 1920 and -1280 to 0 give left -1280 and width 3200.
    virt = k.monitors.front().rect;
    for (const auto& m : k.monitors) {
      virt.left = std::min(virt.left, m.rect.left);
      virt.top = std::min(virt.top, m.rect.top);
      virt.right = std::max(virt.right, m.rect.right);
      virt.bottom = std::max(virt.bottom, m.rect.bottom);
    }
  }
  switch (index) {
    case kSM_CXSCREEN: return p == nullptr ? 0 : p->rect.width();
    case kSM_CYSCREEN: return p == nullptr ? 0 : p->rect.height();
    case kSM_SWAPBUTTON: return k.swap_buttons ? 1 : 0;
    case kSM_XVIRTUALSCREEN: return virt.left;
    case kSM_YVIRTUALSCREEN: return virt.top;
    case kSM_CXVIRTUALSCREEN: return virt.width();
    case kSM_CYVIRTUALSCREEN: return virt.height();
    case kSM_CMONITORS: return static_cast<int>(k.monitors.size());
    case kSM_MAXIMUMTOUCHES: return k.touch_points;
    case kSM_REMOTESESSION: return k.remote_session ? 1 : 0;
    case kSM_SHUTTINGDOWN: return k.shutting_down ? 1 : 0;
    default: return 0;
  }
}

std::optional<Rect> get_work_area() {
  auto l = desk::lock();
  Desk& k = desk::d();
  desk::explorer_sync(k);
  Monitor* p = desk::primary_monitor(k);
  if (p == nullptr) return std::nullopt;
  return p->work;
}

}  // namespace velmoth::platform
