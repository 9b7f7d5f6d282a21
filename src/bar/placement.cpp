/*
 * Turns the sizes a page asks for into a placed window and a reserved strip of the screen. A call
 * resolves its label to a handle and scale, converts to physical pixels, then goes by label: `bar`
 * and `top` keep their state in `bars.dock` and `bars.vask`, other labels in a registry entry. New
 * values are swapped in and the old ones decide the work: a stored handle of 0 means the window
 * must still register as an appbar, a changed edge or thickness that its strip is reserved again.
 */
#include "bar/placement.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "bar/bar_windows.hpp"
#include "bar/strips.hpp"
#include "core/command_call.hpp"
#include "core/core_services.hpp"
#include "core/prefs.hpp"

namespace velmoth {
namespace {

const Json kNull = nullptr;

std::uint8_t code_of(Edge edge) { return static_cast<std::uint8_t>(edge); }

// The calling window's handle and scale as the shell reports them; nothing without a handle.
struct CallingWindow {
  platform::Hwnd handle = 0;
  double scale = 1.0;
};
std::optional<CallingWindow> calling_window_of(Bars& bars, const std::string& label) {
  if (!bars.shell) return std::nullopt;
  const auto handle = bars.shell->native_handle(label);
  if (!handle || *handle == 0) return std::nullopt;
  return CallingWindow{*handle, bars.shell->scale_factor(label).value_or(1.0)};
}

// The placement of an extra window `bar-<n>` or `top-<n>` (sizes in physical pixels). A label
// without a registry entry places nothing.
void place_extra(Bars& bars, const std::string& label, platform::Hwnd window, std::int32_t w, std::int32_t h,
                 std::int32_t reserve, Edge edge, bool align_left) {
  struct Taken {
    platform::Hwnd previous = 0;
    bool edge_changed = false;
    bool reserve_changed = false;
    platform::Rect monitor{};
    bool hidden = false;
    StripCoords strip;
  };
  // The entry is updated in one visit and what the later calls need is copied into `Taken`, so the
  // appbar calls run after the registry access has ended; a new strip goes back by label through
  // `store_entry_strip`.
  const auto taken = bars.registry.with([&](std::vector<BarEntry>& entries) -> std::optional<Taken> {
    for (BarEntry& e : entries) {
      if (e.label != label) continue;
      Taken t;
      t.previous = e.window;
      e.window = window;
      t.edge_changed = e.edge != code_of(edge);
      e.edge = code_of(edge);
      // Strip coordinates belong to one edge, so they are dropped before the window reserves on
      // another.
      if (t.edge_changed) {
        e.strip_outer = 0;
        e.strip_inner = kNoStrip;
      }
      e.align_left = align_left;
      e.height = h;
      e.width = w;
      t.reserve_changed = e.reserve != reserve;
      e.reserve = reserve;
      t.monitor = e.monitor;
      t.hidden = e.hidden;
      t.strip = {e.strip_outer, e.strip_inner};
      return t;
    }
    return std::nullopt;
  });
  if (!taken) return;
  StripCoords strip = taken->strip;
  bool set_strip = taken->reserve_changed;
  if (taken->previous == 0) {
    appbar_register(bars, window);
    set_strip = set_strip || taken->edge_changed;
  } else if (taken->edge_changed) {
    appbar_reregister(bars, window);
    set_strip = true;
  }
  if (set_strip) {
    strip = appbar_set_pos(bars, window, reserve, edge, taken->monitor, strip);
    store_entry_strip(bars, label, strip);
  }
  // Computed after the reservation, because the position depends on the strip just obtained;
  // `kNoStrip` in `inner` means there is none.
  const platform::Point p =
      bar_position(edge, align_left, taken->monitor, strip.inner != kNoStrip, strip.outer, w, h);
  place_dock_island(bars, window, p.x, p.y, w, h, !taken->hidden);
}

void want_everything(Bars& bars) {
  if (bars.neighbours.feed_everything) bars.neighbours.feed_everything();
}

}  // namespace

std::int32_t page_to_px(double value, double scale) {
  const double px = std::round(value * scale);  // halves away from zero
  // Both range checks are false for not-a-number, so it is caught first; converting it or an
  // out-of-range double to an integer is undefined. For example, 33 at scale 1.5 is 49.5 and gives
  // 50, and -2.5 at scale 1 gives -3.
  if (std::isnan(px)) return 0;
  if (px >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (px <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(px);
}

Edge place_edge(const std::optional<std::string>& edge) {
  if (edge == "left") return Edge::left;
  if (edge == "right") return Edge::right;
  return Edge::bottom;
}

bool place_align_left(const std::optional<std::string>& align) { return align == "left"; }

void place(Bars& bars, const std::string& label, double w, double h, double reserve,
           const std::optional<std::string>& edge, const std::optional<std::string>& align) {
  const auto caller = calling_window_of(bars, label);
  if (!caller) return;
  const Edge e = place_edge(edge);
  const bool left = place_align_left(align);
  const std::int32_t pw = page_to_px(w, caller->scale);
  const std::int32_t ph = page_to_px(h, caller->scale);
  const std::int32_t pr = page_to_px(reserve, caller->scale);
  if (label != "bar") return place_extra(bars, label, caller->handle, pw, ph, pr, e, left);

  DockPlacement& dock = bars.dock;
  // A stored 0 means no dock window was placed before; registration has to precede the strip calls
  // below.
  if (dock.window.exchange(caller->handle) == 0) appbar_register(bars, caller->handle);
  dock.align_left.store(left);
  const bool edge_changed = dock.edge.exchange(code_of(e)) != code_of(e);
  if (edge_changed) {
    dock.strip.forget();
    appbar_reregister(bars, caller->handle);
  }
  const bool reserve_changed = dock.reserve.exchange(pr) != pr;
  // An edge change needs a new strip even at the same thickness: going from bottom to left with 60
  // px kept, `reserve_changed` is false and `edge_changed` alone leads to `reserve_strip`.
  if (edge_changed || reserve_changed) reserve_strip(bars, caller->handle, pr, false);
  dock.size.store(pack_size(pw, ph));
  place_dock(bars, caller->handle, pw, ph, !dock.hidden.load());
}

void place_top_bar(Bars& bars, const std::string& label, double w, double h, double reserve) {
  const auto caller = calling_window_of(bars, label);
  if (!caller) return;
  const std::int32_t pw = page_to_px(w, caller->scale);
  const std::int32_t ph = page_to_px(h, caller->scale);
  const std::int32_t pr = page_to_px(reserve, caller->scale);
  if (label != "top") return place_extra(bars, label, caller->handle, pw, ph, pr, Edge::top, false);

  VaskPlacement& vask = bars.vask;
  const bool reserve_changed = vask.reserve.exchange(pr) != pr;
  if (vask.window.exchange(caller->handle) == 0) appbar_register(bars, caller->handle);
  const std::uint64_t size = pack_size(pw, ph);
  // Width and height share one packed value, so a single exchange notices a change in either;
  // repeating the same three numbers moves nothing.
  const bool size_changed = vask.size.exchange(size) != size;
  if (reserve_changed || size_changed) place_top_strip(bars);
}

void set_top_bar(Bars& bars, bool on) {
  if (bars.vask.on.exchange(on) == on) return;
  if (on) {
    // The handle is still 0 when the page has not placed its vask yet; `place_top_bar` then
    // registers it on its first call.
    if (const platform::Hwnd vask = bars.vask.window.load(); vask != 0) appbar_register(bars, vask);
    want_everything(bars);
  }
  place_top_strip(bars);
  if (bars.services != nullptr && bars.services->prefs.on(Pref::multiBar) &&
      bars.services->prefs.on(Pref::topAll))
    start_bar_windows_sync(bars);
}

void dock_feed(Bars& bars, bool on) {
  // The exchange has to stay on the left: with the operands swapped, `&&` would skip it when `on`
  // is false and the flag would never be cleared. Only a change from off to on asks for
  // everything.
  if (!bars.dock_feed_on.exchange(on) && on) want_everything(bars);
}

void install_placement_commands(CommandHandlers& h, std::shared_ptr<Bars> bars) {
  h.place = [bars](Call& call, PlaceArgs& a) -> Outcome {
    auto label = calling_window(call);
    if (!label) return std::unexpected(std::move(label.error()));
    place(*bars, *label, a.w, a.h, a.reserve, a.edge, a.align);
    return Answer(kNull);
  };
  h.place_top_bar = [bars](Call& call, PlaceTopBarArgs& a) -> Outcome {
    auto label = calling_window(call);
    if (!label) return std::unexpected(std::move(label.error()));
    place_top_bar(*bars, *label, a.w, a.h, a.reserve);
    return Answer(kNull);
  };
  h.set_top_bar = [bars](Call&, SetTopBarArgs& a) -> Outcome {
    set_top_bar(*bars, a.on);
    return Answer(kNull);
  };
  h.dock_feed = [bars](Call&, DockFeedArgs& a) -> Outcome {
    dock_feed(*bars, a.on);
    return Answer(kNull);
  };
}

}  // namespace velmoth
