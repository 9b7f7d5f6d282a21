/*
 * Turns bar sizes into reserved screen space and then into window positions. Reserving comes
 * first: appbar_set_pos settles a strip with the shell, and reserve_strip or store_entry_strip
 * keeps the granted outer and inner coordinates. Placing then reads that memory, through
 * bar_position or place_top_strip, and ends in place_dock_island, which moves the window. The
 * remembered inner edges are also compared with the real work area, and run_recovery and
 * run_safety_net reserve again when the desktop no longer honours them. Strip memory, sizes and
 * flags live in Bars and are shared between threads.
 */
#include "bar/strips.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "bar/taskbar.hpp"
#include "core/log.hpp"
#include "platform/display.hpp"
#include "platform/message.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

using platform::AppBarData;
using platform::Hwnd;
using platform::Rect;

// Window sizes come from pages: sums and differences of them are taken wide and saturated, so
// that no number a page sends can overflow the arithmetic.
std::int32_t saturate(std::int64_t v) {
  // For example, a right edge of 1920 minus a size of -2147483648 is 2147485568 in 64 bits and
  // comes back as 2147483647 instead of wrapping to a negative number.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The shell knows an app bar by its window handle, so registering, positioning and removing all
// start from this same record.
AppBarData bar_data(Hwnd window) {
  AppBarData d;
  d.hwnd = window;
  d.callback_message = kAppBarCallbackMessage;
  return d;
}

std::uint32_t app_bar_edge(Edge edge) {
  switch (edge) {
    case Edge::left: return platform::kABE_LEFT;
    case Edge::right: return platform::kABE_RIGHT;
    case Edge::top: return platform::kABE_TOP;
    case Edge::bottom: break;
  }
  return platform::kABE_BOTTOM;
}

// The outer (screen-side) and inner coordinates of a strip rectangle at `edge`.
StripCoords coords_of(Edge edge, const Rect& r) {
  // On a 1920 x 1080 screen a 48 px bottom strip is (0, 1032, 1920, 1080) and gives outer 1080,
  // inner 1032; at the right edge, 48 px give outer 1920, inner 1872.
  switch (edge) {
    case Edge::left: return {r.left, r.right};
    case Edge::right: return {r.right, r.left};
    case Edge::top: return {r.top, r.bottom};
    case Edge::bottom: break;
  }
  return {r.bottom, r.top};
}

// The top edge belongs to the vask's strip, so a stored code for top puts the dock at the bottom
// and the two strips never share an edge.
Edge dock_edge(const Bars& bars) {
  const Edge e = edge_from_code(bars.dock.edge.load());
  return e == Edge::top ? Edge::bottom : e;
}

std::string rect_text(const Rect& r) {
  return fmt::format("({}, {}, {}, {})", r.left, r.top, r.right, r.bottom);
}

// Registers and reserves every bar afresh. Removing an app bar gives up its strip, so each window
// is registered again before its position is set; in the opposite order the new position would be
// lost with the old registration.
void reregister_everything(Bars& bars) {
  const Hwnd dock = bars.dock.window.load();
  appbar_reregister(bars, dock);
  reserve_strip(bars, dock, bars.dock.reserve.load(), false);
  const Hwnd vask = bars.vask.window.load();
  // A vask that is switched off must not be registered here; place_top_strip below removes its app
  // bar and hides it.
  if (vask != 0 && bars.vask.on.load()) appbar_reregister(bars, vask);
  place_top_strip(bars);
  // A size of 0 means that the dock has not been sized yet: its strip is reserved above, but there
  // is nothing to place.
  if (const std::uint64_t size = bars.dock.size.load(); size != 0)
    place_dock(bars, dock, size_width(size), size_height(size), !bars.full_screen.load());
  // The handles are copied out first, so that the shell messages are sent after the registry
  // callback has returned.
  const auto extra = bars.registry.with([](const std::vector<BarEntry>& entries) {
    std::vector<Hwnd> windows;
    for (const BarEntry& e : entries)
      if (e.window != 0) windows.push_back(e.window);
    return windows;
  });
  for (const Hwnd w : extra) appbar_reregister(bars, w);
  place_extra_bars(bars, true);
}

// An unreadable work area, or a strip that was never set, counts as not missing. run_recovery then
// finishes instead of retrying without anything to compare.
bool strips_missing_now(Bars& bars) {
  const auto reading = read_work_area(bars);
  return reading && strips_missing(bars, *reading).any();
}

}  // namespace

// Every code has an answer: 0 or 9 gives bottom just as the code for bottom itself does, so
// callers need no error path.
Edge edge_from_code(std::uint8_t code) {
  switch (code) {
    case 1: return Edge::left;
    case 2: return Edge::right;
    case 3: return Edge::top;
    default: return Edge::bottom;
  }
}

std::string_view edge_name(Edge edge) {
  switch (edge) {
    case Edge::left: return "Left";
    case Edge::right: return "Right";
    case Edge::top: return "Top";
    case Edge::bottom: break;
  }
  return "Bottom";
}

Rect primary_screen_rect() {
  return {0, 0, platform::get_system_metrics(platform::kSM_CXSCREEN),
          platform::get_system_metrics(platform::kSM_CYSCREEN)};
}

void appbar_register(Bars& bars, Hwnd window) {
  // Because only this half checks the flag, appbar_reregister while standing down leaves the
  // window removed and not registered again.
  if (bars.stand_down.load()) return;
  AppBarData d = bar_data(window);
  platform::sh_app_bar_message(platform::kABM_NEW, d);
}

void appbar_reregister(Bars& bars, Hwnd window) {
  appbar_remove(window);
  appbar_register(bars, window);
}

void appbar_remove(Hwnd window) {
  AppBarData d = bar_data(window);
  platform::sh_app_bar_message(platform::kABM_REMOVE, d);
}

// Settles a strip in two rounds. The wished rectangle is sent as a query, the shell may push it
// away from other bars, and the strip is then rebuilt at its full size from the outer edge that
// came back. For a 48 px bottom strip on a 1080 px high screen the query carries top 1032; an
// answer with bottom 1040 leads to a strip from 992 to 1040.
StripCoords appbar_set_pos(Bars& bars, Hwnd window, std::int32_t size, Edge edge, const Rect& rect,
                           StripCoords previous) {
  // Answering the previous coordinates lets callers store the result without checking for
  // stand-down: their strip memory is written back unchanged.
  if (bars.stand_down.load()) return previous;
  AppBarData d = bar_data(window);
  d.edge = app_bar_edge(edge);
  d.rc = rect;
  // The rectangle arrives as the whole screen or monitor, so the inner edge is pulled in to make
  // it `size` thick before the shell sees it.
  switch (edge) {
    case Edge::bottom: d.rc.top = saturate(std::int64_t{rect.bottom} - size); break;
    case Edge::left: d.rc.right = saturate(std::int64_t{rect.left} + size); break;
    case Edge::right: d.rc.left = saturate(std::int64_t{rect.right} - size); break;
    case Edge::top: d.rc.bottom = saturate(std::int64_t{rect.top} + size); break;
  }
  platform::sh_app_bar_message(platform::kABM_QUERYPOS, d);
  // Some desktops answer with the inner edge of the strip this window set last time, as if it
  // belonged to someone else: the strip stays where it was instead of creeping inward.
  const std::int32_t queried = coords_of(edge, d.rc).outer;
  // With a remembered strip of outer 1080 and inner 1032, an answer of 1032 is our own edge, so
  // outer stays 1080. Taking 1032 at face value would set 984 to 1032, and each further call would
  // move the strip another 48 px inward.
  const std::int64_t o = queried == previous.inner ? previous.outer : queried;
  // Both edges are written again, since the query may have moved one of them and left the strip
  // thinner or thicker than `size`.
  switch (edge) {
    case Edge::bottom: d.rc.top = saturate(o - size), d.rc.bottom = saturate(o); break;
    case Edge::left: d.rc.left = saturate(o), d.rc.right = saturate(o + size); break;
    case Edge::right: d.rc.left = saturate(o - size), d.rc.right = saturate(o); break;
    case Edge::top: d.rc.top = saturate(o), d.rc.bottom = saturate(o + size); break;
  }
  platform::sh_app_bar_message(platform::kABM_SETPOS, d);
  // ABM_SETPOS may adjust the rectangle once more, so the coordinates are read after it and not
  // taken from `o`.
  return coords_of(edge, d.rc);
}

void reserve_strip(Bars& bars, Hwnd window, std::int32_t size, bool top) {
  const Rect screen = primary_screen_rect();
  StripMemory& memory = top ? bars.vask.strip : bars.dock.strip;
  const Edge edge = top ? Edge::top : dock_edge(bars);
  // The primary screen starts at 0, 0, so the outer coordinate of a left or top strip is expected
  // to be 0.
  const std::int32_t expected = edge == Edge::right ? screen.right : edge == Edge::bottom ? screen.bottom : 0;
  const StripCoords got =
      appbar_set_pos(bars, window, size, edge, screen, {memory.outer.load(), memory.inner.load()});
  // The exchange remembers the coordinate last logged: repeated reservations at 1040 log once, and
  // a later 1020 logs again. While standing down the answer is old memory and says nothing about
  // the desktop, so it is not logged.
  if (got.outer != expected && !bars.stand_down.load() &&
      memory.last_logged_outer.exchange(got.outer) != got.outer)
    log_line(
        fmt::format("strip: {} strip starts at {}, not the screen edge {} (another bar holds {} px there)",
                    edge_name(edge), got.outer, expected, std::llabs(std::int64_t{got.outer} - expected)));
  // The outer coordinate is stored before the inner one, because place_dock takes a set inner
  // coordinate as the sign that outer can be used.
  memory.outer.store(got.outer);
  memory.inner.store(got.inner);
}

void place_top_strip(Bars& bars) {
  const Hwnd window = bars.vask.window.load();
  const std::uint64_t size = bars.vask.size.load();
  if (window == 0 || size == 0) return;
  // Hiding the window alone would leave its strip reserved, so the app bar is removed as well.
  if (!bars.vask.on.load()) {
    appbar_remove(window);
    platform::show_window(window, platform::kSW_HIDE);
    return;
  }
  const std::int32_t width = size_width(size);
  const std::int32_t height = size_height(size);
  // The strip is never thicker than the window: a height of 60 with a reserve of 40 reserves 40 px
  // and lets the window reach 20 px over the work area, while a height of 30 reserves 30.
  reserve_strip(bars, window, std::min(height, bars.vask.reserve.load()), true);
  // This is read after reserve_strip has stored the grant. If another bar holds the top 30 px,
  // outer is 30 and the vask stands below it; zero or a negative value puts it at the top of the
  // screen.
  const std::int32_t outer = bars.vask.strip.outer.load();
  // A 600 px wide vask on a 1920 px screen starts at 660; one of 2000 px starts at -40 and
  // overhangs both sides equally.
  const std::int32_t x =
      saturate((std::int64_t{platform::get_system_metrics(platform::kSM_CXSCREEN)} - width) / 2);
  place_dock_island(bars, window, x, outer > 0 ? outer : 0, width, height, !bars.full_screen.load());
}

// Reads the strip from memory and does not reserve it, so a caller that changes the reserve or the
// edge must call reserve_strip first.
void place_dock(Bars& bars, Hwnd window, std::int32_t width, std::int32_t height, bool show) {
  const bool has_strip = bars.dock.strip.inner.load() != kNoStrip;
  const platform::Point p = bar_position(dock_edge(bars), bars.dock.align_left.load(), primary_screen_rect(),
                                         has_strip, bars.dock.strip.outer.load(), width, height);
  place_dock_island(bars, window, p.x, p.y, width, height, show);
}

// The entry is looked up again by label because place_extra_bars works on copies, and the registry
// may have changed since they were made.
void store_entry_strip(Bars& bars, const std::string& label, StripCoords coords) {
  bars.registry.with([&](std::vector<BarEntry>& entries) {
    for (BarEntry& e : entries)
      if (e.label == label) {
        e.strip_outer = coords.outer;
        e.strip_inner = coords.inner;
        return;
      }
  });
}

void place_extra_bars(Bars& bars, bool reserve_again) {
  // Entries without a window, or with width and height both 0, are not ready to be placed. Copying
  // the others keeps shell and window calls outside the registry callback, which store_entry_strip
  // needs to enter again.
  std::vector<BarEntry> placed = bars.registry.with([](const std::vector<BarEntry>& entries) {
    std::vector<BarEntry> out;
    for (const BarEntry& e : entries)
      if (e.window != 0 && (e.width != 0 || e.height != 0)) out.push_back(e);
    return out;
  });
  for (BarEntry& e : placed) {
    const Edge edge = edge_from_code(e.edge);
    if (reserve_again) {
      const StripCoords got =
          appbar_set_pos(bars, e.window, e.reserve, edge, e.monitor, {e.strip_outer, e.strip_inner});
      store_entry_strip(bars, e.label, got);
      // The local copy needs the new grant too, as bar_position below reads the copy and not the
      // registry.
      e.strip_outer = got.outer;
      e.strip_inner = got.inner;
    }
    const platform::Point p = bar_position(edge, e.align_left, e.monitor, e.strip_inner != kNoStrip,
                                           e.strip_outer, e.width, e.height);
    place_dock_island(bars, e.window, p.x, p.y, e.width, e.height, !e.hidden);
  }
}

// Centres the bar along its edge and sets it against the strip's outer side. On a 1920 x 1080
// rectangle, a 600 x 50 bar at the bottom without a strip gets x = (1920 - 600) / 2 = 660 and y =
// 1080 - 50 = 1030; with a strip at outer 1040, y is 990.
platform::Point bar_position(Edge edge, bool align_left, const Rect& rect, bool has_strip, std::int32_t outer,
                             std::int32_t width, std::int32_t height) {
  const std::int64_t w = width;
  const std::int64_t h = height;
  // Left alignment matters for top and bottom bars alone: for the left and right edges the switch
  // below replaces x.
  const std::int64_t cx = align_left ? rect.left : rect.left + (std::int64_t{rect.right} - rect.left - w) / 2;
  const std::int64_t cy = rect.top + (std::int64_t{rect.bottom} - rect.top - h) / 2;
  std::int64_t x = cx;
  std::int64_t y = cy;
  switch (edge) {
    case Edge::bottom: y = std::int64_t{has_strip ? outer : rect.bottom} - h; break;
    case Edge::left: x = has_strip ? outer : rect.left; break;
    case Edge::right: x = std::int64_t{has_strip ? outer : rect.right} - w; break;
    case Edge::top: y = has_strip ? outer : rect.top; break;
  }
  return {saturate(x), saturate(y)};
}

namespace {

// Whether a bar window is to be seen now, as the full-screen checks last decided: the main dock
// unless hidden for full screen, the main vask also only while it is switched on, an extra
// window unless its entry is hidden; nothing for a window that is none of these.
std::optional<bool> bar_wanted_shown(Bars& bars, Hwnd window) {
  if (window == bars.dock.window.load()) return !bars.dock.hidden.load();
  if (window == bars.vask.window.load()) return !bars.dock.hidden.load() && bars.vask.on.load();
  return bars.registry.with([&](const std::vector<BarEntry>& entries) -> std::optional<bool> {
    for (const BarEntry& e : entries)
      if (e.window == window) return !e.hidden;
    return std::nullopt;
  });
}

// After a move that showed `window`: the caller read the flags before the move, and a
// full-screen check on the window-events thread may have hidden the window in between, which
// the move then showed again. The checks store their flags before they show or hide, so
// reading them after our last window call and following them leaves the window as the last
// decision says, whichever thread ran last. Each pass follows a new decision; a few cover
// any sequence of foreground changes within one move.
void follow_full_screen_checks(Bars& bars, Hwnd window) {
  // The move has just shown the window, so the first pass acts only if the flags now say hidden.
  bool shown = true;
  for (int pass = 0; pass < 4; ++pass) {
    const auto wanted = bar_wanted_shown(bars, window);
    if (!wanted || *wanted == shown) return;
    shown = *wanted;
    platform::show_window(window, shown ? platform::kSW_SHOWNOACTIVATE : platform::kSW_HIDE);
  }
}

}  // namespace

void place_dock_island(Bars& bars, Hwnd window, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height, bool show) {
  // An unreadable rectangle counts as empty, so the window is normally moved, and the log then
  // gives 0,0 as the old position.
  const Rect old = platform::get_window_rect(window).value_or(Rect{});
  if (old.left == x && old.top == y && old.width() == width && old.height() == height &&
      platform::is_window_visible(window) == show)
    return;
  // When not showing, SWP_NOZORDER makes Windows ignore the topmost argument, and the lack of a
  // show or hide flag leaves visibility as it is. `show` false therefore never hides a visible
  // window here.
  const std::uint32_t flags = show ? platform::kSWP_SHOWWINDOW | platform::kSWP_NOACTIVATE
                                   : platform::kSWP_NOACTIVATE | platform::kSWP_NOZORDER;
  platform::set_window_pos(window, platform::kHWND_TOPMOST, x, y, width, height, flags);
  if (show) follow_full_screen_checks(bars, window);
  if (x != old.left || y != old.top)
    log_line(fmt::format("place: window {} from {},{} to {},{} ({}x{})", window, old.left, old.top, x, y,
                         width, height));
  if (!show || window == 0) return;
  if (window == bars.dock.window.load())
    log_once_uptime("dock shown");
  else if (window == bars.vask.window.load())
    log_once_uptime("island shown");
}

// Both inner edges are needed for a reading, so nothing is judged missing until the vask and the
// dock have each had a strip set.
std::optional<WorkAreaReading> read_work_area(Bars& bars) {
  const std::int32_t top_inner = bars.vask.strip.inner.load();
  const std::int32_t dock_inner = bars.dock.strip.inner.load();
  if (top_inner == kNoStrip || dock_inner == kNoStrip) return std::nullopt;
  const auto area = platform::get_work_area();
  if (!area) return std::nullopt;
  return WorkAreaReading{*area, top_inner, dock_inner};
}

// A strip is honoured when the work area ends at or before its inner edge. For a bottom dock with
// inner 1032, an area bottom of 1080 means the strip is missing, while 1032 or 1000 is fine
// because another bar may take more.
MissingStrips strips_missing(Bars& bars, const WorkAreaReading& reading) {
  const Rect& a = reading.area;
  MissingStrips m;
  m.top = bars.vask.on.load() && a.top < reading.top_inner;
  switch (dock_edge(bars)) {
    case Edge::left: m.dock = a.left < reading.dock_inner; break;
    case Edge::right: m.dock = a.right > reading.dock_inner; break;
    default: m.dock = a.bottom > reading.dock_inner; break;
  }
  return m;
}

void stop_tray_host(Bars& bars) {
  const Hwnd host = bars.neighbours.tray_host_window ? bars.neighbours.tray_host_window() : 0;
  if (host != 0) {
    platform::post_message(host, platform::kWM_CLOSE, 0, 0);
    // Up to 50 waits of 20 ms give the host's thread one second to end before the broadcast asks
    // programs to add their icons again. The broadcast goes out even without a host or after the
    // second has run out.
    if (const auto& ended = bars.neighbours.tray_host_ended)
      for (int i = 0; i < 50 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  platform::post_message(platform::kHWND_BROADCAST, platform::register_window_message("TaskbarCreated"), 0,
                         0);
}

// Each call moves the deadline, so a burst of events leads to one run: armed at 0 and again at 300
// ms, the recovery runs at 800 ms. A later call without the flag keeps an earlier request to
// re-register.
void Recovery::arm(std::chrono::steady_clock::time_point now, bool set_reregister) {
  deadline = now + std::chrono::milliseconds(500);
  tries = 0;
  if (set_reregister) reregister = true;
}

void run_recovery(Bars& bars, Recovery& recovery, std::chrono::steady_clock::time_point now) {
  if (!recovery.deadline || now < *recovery.deadline) return;
  const auto finish = [&recovery] {
    recovery.deadline.reset();
    recovery.reregister = false;
  };
  if (bars.dock.window.load() == 0 || bars.stand_down.load()) return finish();
  // The taskbar is dealt with first, because a taskbar that has come back changes the work area
  // that the strips are measured against.
  check_guard_rehide(bars);
  if (recovery.reregister || strips_missing_now(bars)) reregister_everything(bars);
  if (!strips_missing_now(bars)) return finish();
  // Failed runs raise `tries` to 1, 2 and 3 and wait 1.5 s, 4 s and 10 s; the fourth makes it 4
  // and gives up.
  if (++recovery.tries > 3) {
    log_line("recover: the work area still lacks the strips after 4 tries (the 10 s check follows)");
    return finish();
  }
  static constexpr std::array<std::chrono::milliseconds, 3> kNextTry{
      std::chrono::milliseconds(1'500), std::chrono::milliseconds(4'000), std::chrono::milliseconds(10'000)};
  recovery.deadline = now + kNextTry[static_cast<std::size_t>(recovery.tries - 1)];
  // The request has been served, so later tries register again only if a strip is still missing.
  recovery.reregister = false;
}

// Gives the strips one late repair. Full screen, a vask that is off or an unset reserve postpones
// the check; once the work area has been judged, `done` is set whatever the outcome, so the tray
// host is stopped at most once from here.
void run_safety_net(Bars& bars, SafetyNet& net, std::chrono::steady_clock::time_point now,
                    const std::function<void(std::chrono::milliseconds)>& sleep) {
  if (net.done || now - net.started < std::chrono::seconds(10)) return;
  if (bars.full_screen.load() || !bars.vask.on.load() || bars.dock.reserve.load() <= 0 ||
      bars.vask.reserve.load() <= 0)
    return;  // a later tick tries again
  const auto first = read_work_area(bars);
  if (!first || !strips_missing(bars, *first).any()) {
    net.done = true;
    return;
  }
  stop_tray_host(bars);
  reserve_strip(bars, bars.dock.window.load(), bars.dock.reserve.load(), false);
  reserve_strip(bars, bars.vask.window.load(), bars.vask.reserve.load(), true);
  place_top_strip(bars);
  // The pause gives the desktop time to recompute the work area; the second reading serves the log
  // line and starts no further repair.
  sleep(std::chrono::milliseconds(1'500));
  const auto second = read_work_area(bars);
  log_line(
      fmt::format("safety net: work area {} lacked the strips (top {}, dock {} {}); tray host stopped, "
                  "strips re-reserved; {}",
                  rect_text(first->area), first->top_inner, edge_name(dock_edge(bars)), first->dock_inner,
                  second ? "work area now " + rect_text(second->area) : std::string()));
  net.done = true;
}

void replace_main_bars(Bars& bars) {
  // The strip is reserved before the dock is placed, since place_dock takes its position from the
  // coordinates just stored. Without a dock window the top strip is still handled.
  if (const Hwnd dock = bars.dock.window.load(); dock != 0) {
    reserve_strip(bars, dock, bars.dock.reserve.load(), false);
    if (const std::uint64_t size = bars.dock.size.load(); size != 0)
      place_dock(bars, dock, size_width(size), size_height(size), !bars.full_screen.load());
  }
  place_top_strip(bars);
}

}  // namespace velmoth
