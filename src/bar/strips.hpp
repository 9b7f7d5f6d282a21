// App-bar strips: every app-bar message of the bar windows (register, re-register, query and set
// a position), the arithmetic that turns a granted strip into a window position, the final
// window move with its log lines, and the recovery that puts the strips back when the desktop
// loses them (after Explorer restarts, resume and unlock, and once as a safety net).
//
// While the program stands down for a remote session no ABM_NEW, ABM_QUERYPOS or ABM_SETPOS is
// sent and the strip memory keeps its values; ABM_REMOVE is still sent. Window calls that fail
// are ignored: the next placement tries again. Callers: the placement commands (main thread),
// the taskbar switch, the extra-window sync and the window-events thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bar/bars.hpp"

namespace velmoth {

// The program's edge code as an Edge: 1 left, 2 right, 3 top, anything else bottom.
Edge edge_from_code(std::uint8_t code);
// "Bottom", "Left", "Right" or "Top", as log lines name an edge.
std::string_view edge_name(Edge edge);
// The primary screen: 0, 0, SM_CXSCREEN, SM_CYSCREEN.
platform::Rect primary_screen_rect();

// ABM_NEW with the bars' callback message, unless standing down.
void appbar_register(Bars& bars, platform::Hwnd window);
// ABM_REMOVE, then appbar_register.
void appbar_reregister(Bars& bars, platform::Hwnd window);
// ABM_REMOVE (sent even while standing down).
void appbar_remove(platform::Hwnd window);

struct StripCoords {
  std::int32_t outer = 0;
  std::int32_t inner = kNoStrip;
  friend bool operator==(const StripCoords&, const StripCoords&) = default;
};

// Queries and sets a strip of `size` pixels at `edge` of `rect`; answers the outer and inner
// coordinates ABM_SETPOS left. When the desktop answers the query with `previous.inner` (this
// window's own inner edge), the previous outer coordinate is kept. Standing down: `previous`.
StripCoords appbar_set_pos(Bars& bars, platform::Hwnd window, std::int32_t size, Edge edge,
                           const platform::Rect& rect, StripCoords previous);

// Sets the main dock's strip (top false) or the main vask's top strip (top true) on the primary
// screen and stores it in that strip's memory; logs a strip that does not start at the screen
// edge once per new coordinate.
void reserve_strip(Bars& bars, platform::Hwnd window, std::int32_t size, bool top);

// While the vask is on: reserves the top strip and places the main vask centred on it, shown
// unless full screen. While it is off: removes its app bar and hides it. Nothing before the vask
// window and its size are known.
void place_top_strip(Bars& bars);

// Positions the main dock on its strip (or the screen edge before it has one).
void place_dock(Bars& bars, platform::Hwnd window, std::int32_t width, std::int32_t height, bool show);

// Stores granted strip coordinates into the registry entry `label` (nothing when it went).
void store_entry_strip(Bars& bars, const std::string& label, StripCoords coords);

// Positions every placed extra window, first setting its strip again when asked.
void place_extra_bars(Bars& bars, bool reserve_again);

// Where a bar of w x h stands on `rect` (divisions truncate toward zero).
platform::Point bar_position(Edge edge, bool align_left, const platform::Rect& rect, bool has_strip,
                             std::int32_t outer, std::int32_t width, std::int32_t height);

// The final move: topmost without activation, shown or with its visibility left alone; nothing
// when position, size and visibility already match. Logs moves and the milestones "dock shown"
// and "island shown".
void place_dock_island(Bars& bars, platform::Hwnd window, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height, bool show);

// The primary monitor's work area with the two strips' inner edges; nothing while either strip
// is unset or the work area cannot be read.
struct WorkAreaReading {
  platform::Rect area{};
  std::int32_t top_inner = kNoStrip;
  std::int32_t dock_inner = kNoStrip;
};
std::optional<WorkAreaReading> read_work_area(Bars& bars);

// Which strips the work area lacks.
struct MissingStrips {
  bool top = false;
  bool dock = false;
  bool any() const { return top || dock; }
};
MissingStrips strips_missing(Bars& bars, const WorkAreaReading& reading);

// Closes the program's tray host window (waiting up to a second for its thread) and asks other
// programs to re-add their icons to Windows' own notification area ("TaskbarCreated").
void stop_tray_host(Bars& bars);

// The recovery, owned and driven by the window-events thread.
struct Recovery {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool reregister = false;
  int tries = 0;
  // Armed 500 ms from now with tries 0 (the re-register flag is set, never cleared, here).
  void arm(std::chrono::steady_clock::time_point now, bool set_reregister);
};
// Runs when the deadline has passed: the taskbar watch, re-registration when asked or when a
// strip is missing, then the check that re-arms the next try (at most four tries).
void run_recovery(Bars& bars, Recovery& recovery, std::chrono::steady_clock::time_point now);

// The safety net, once, on the first tick at least 10 s after the window-events thread started.
struct SafetyNet {
  std::chrono::steady_clock::time_point started{};
  bool done = false;
};
// `sleep` waits on the calling thread (the window-events thread; tests pass their clock's).
void run_safety_net(Bars& bars, SafetyNet& net, std::chrono::steady_clock::time_point now,
                    const std::function<void(std::chrono::milliseconds)>& sleep);

// Re-reserves and re-places the main bars after the work area moved (the taskbar was hidden or
// shown, the screen changed): the dock's strip with its reserve, the dock (when its size is
// known, shown unless full screen) and the top strip.
void replace_main_bars(Bars& bars);

}  // namespace velmoth
