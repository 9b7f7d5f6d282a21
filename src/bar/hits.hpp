// Hit regions and the pointer loop. The dock and vask windows are transparent and always on top;
// each page tells us with `set_hit` the rectangles where it draws something clickable, and the
// thread velmoth-hits watches the pointer against them: outside every rectangle a window is made
// click-through (WS_EX_LAYERED | WS_EX_TRANSPARENT), inside it takes clicks, and its page hears
// `hit-in` / `hit-out`. The same loop follows the user's activity for the whole program
// (`owner-idle`, `owner-back`, `owner-input`, and the wake-ups when the user comes back) and
// opens the vask's drop zone (`drag-zone`) when a drag from elsewhere heads for it.
//
// One HitLoop lives per application (the program makes it at bar set-up; a test makes its own,
// with a virtual clock, and drives `run_round` itself instead of starting the thread). It holds
// the hit registry (one entry per window that called `set_hit`, behind one mutex) and the
// drag-zone record (behind a second mutex, always taken after the registry's and never the
// other way round). Neither lock is held across an event, a style change or a log line.
//
// Pacing: the loop parks between rounds for a wait that depends on how near the pointer is to a
// bar, on whether a button is held, on the screen and session state and on whether the cursor
// hook delivers pointer-move events (CursorHookMode; the cursor thread wakes the loop through
// `note_pointer_move`). Time comes from a HitClock, so tests never sleep.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bar/bars.hpp"
#include "core/commands_gen.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

// The distance of a point to an empty list of rectangles.
inline constexpr std::int32_t kFarAway = 2147483647;
// The user counts as idle from this many milliseconds without input.
inline constexpr std::uint32_t kIdleFromMs = 120'000;

// A hit rectangle in physical pixels relative to its window's top-left corner.
struct HitRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  friend bool operator==(const HitRect&, const HitRect&) = default;
};

// Page pixels to a hit rectangle: x and y truncated, w and h rounded up, each after the scale,
// saturated to 32 bits (not-a-number gives 0).
HitRect hit_rect_from_page(double x, double y, double w, double h, double scale);

// The distance of (px, py) to the rectangles grown by `margin` on every side: 0 inside any of
// them, else the smallest over the rectangles of max(dx, dy); kFarAway for an empty list.
std::int32_t hit_distance(const std::vector<HitRect>& rects, std::int32_t px, std::int32_t py,
                          std::int32_t margin);

// One window that has called `set_hit`.
struct HitEntry {
  std::string label;
  std::vector<HitRect> rects;
  platform::Hwnd hwnd = 0;
  double scale = 1.0;
  bool inside = false;             // the pointer was inside at the last pass
  std::uint8_t reported = 2;       // the inside state last acted on; 2: none yet
  std::uint8_t click_through = 2;  // the click-through state last applied; 2: none yet
};

// The drag toward the vask. state: 0 tracking a press, 1 open, 2 released.
struct DragZoneState {
  std::uint8_t state = 0;
  platform::Hwnd zone_window = 0;
  bool release_seen = false;
  std::uint64_t release_time = 0;
  std::uint64_t press_time = 0;
  std::int32_t press_x = 0;
  std::int32_t press_y = 0;
  bool ineligible = false;
};

// Where the loop's time comes from. now_ms: monotonic milliseconds since a fixed instant;
// unix_ms: milliseconds since 1970; local_day: today as YYYYMMDD in local time; sleep_ms: the
// short pause that spaces passes 16 ms apart while the cursor hook delivers.
struct HitClock {
  std::function<std::uint64_t()> now_ms;
  std::function<std::uint64_t()> unix_ms;
  std::function<std::uint32_t()> local_day;
  std::function<void(std::uint64_t ms)> sleep_ms;
};
HitClock system_hit_clock();

// What the loop asks of its neighbours; an empty hook is skipped.
struct HitNeighbours {
  // Milliseconds since the user's last input (the shared user-activity value); empty: read
  // from GetTickCount and GetLastInputInfo here.
  std::function<std::uint32_t()> idle_ms;
  // The shell-hook window's flags: the session is away (locked or disconnected); the console
  // display is off. Empty: never.
  std::function<bool()> session_away;
  std::function<bool()> display_off;
  // The copy shelf's own drag-out is running.
  std::function<bool()> shelf_dragging;
  // When the user comes back after an idle spell, each of these is called once, in order
  // (toasts and badges, the agent-session scan, the system statistics waiters, the media
  // watcher, the live feed's user-back bit, the hang watchdog, the usage reader). The window
  // events thread (windows changed) and the tray host (fast refresh) are told by the loop.
  std::vector<std::function<void()>> on_user_back;
};

// The loop's cursor-hook seam, shared with the cursor thread.
enum class CursorHookMode : std::uint8_t { none = 0, delivering = 1, silent = 2 };

class HitLoop {
 public:
  explicit HitLoop(std::shared_ptr<Bars> bars, HitClock clock = system_hit_clock());
  HitLoop(const HitLoop&) = delete;
  HitLoop& operator=(const HitLoop&) = delete;

  // `set_hit` for the window `label`: `parts` when it is a non-empty list, else the one
  // rectangle; stores them (replacing the window's earlier ones) and wakes the loop. Nothing is
  // stored when the window's handle cannot be read or when a `bar-`/`top-` window is no longer
  // in the bar registry.
  void set_hit(const std::string& label, double x, double y, double w, double h,
               const std::optional<std::vector<std::array<double, 4>>>& parts);
  // Forgets the window's entry (its extra window went away).
  void drop(const std::string& label);
  // Ends the current park at once (a token is kept when the loop is not parked).
  void wake();

  // One round as the thread runs it after each park: the passes, then the cursor-hook health
  // check; answers the wait before the next park, in milliseconds.
  std::uint32_t run_round();
  // The thread's body: parks, runs a round, forever.
  [[noreturn]] void run();

  // Copies, for tests and diagnostics.
  std::vector<HitEntry> entries();
  DragZoneState drag_zone();

  // The cursor thread calls this for every pointer-move event: marks the running pass so that
  // another follows at once, wakes the loop when no pass runs, and then counts the move.
  void note_pointer_move();

  // Filled before the thread starts; only read afterwards.
  HitNeighbours neighbours;

  // Shared with the cursor hook thread (velmoth-cursor): its mode (which that thread may store
  // at any time; the loop changes it only by compare-and-swap), its counter of pointer moves,
  // and the pass flags. The cursor thread notifies waiters of the mode, the counter and the idle
  // flag when it changes them (atomic wait).
  std::atomic<std::uint8_t> cursor_mode{0};  // CursorHookMode
  std::atomic<std::uint64_t> cursor_events{0};
  std::atomic<bool> busy{false};
  std::atomic<bool> moved{false};
  std::atomic<bool> fast{false};
  // The user's activity, shared with the whole program.
  std::atomic<std::uint32_t> last_input_tick{0};
  std::atomic<std::uint32_t> last_input_day{0};
  std::atomic<std::uint64_t> away_since{0};
  std::atomic<std::uint64_t> back_pending{0};
  std::atomic<bool> idle_flag{false};

 private:
  struct Action;
  // One pass; answers the mode it ran in.
  std::uint8_t pass();
  void health_check();
  std::uint32_t next_wait() const;
  std::uint32_t current_idle_ms() const;
  bool session_away() const;
  bool display_off() const;
  void user_back();
  void emit_to(std::string_view label, std::string_view name, const Json& payload) const;
  void emit_all(std::string_view name, const Json& payload) const;

  std::shared_ptr<Bars> bars_;
  HitClock clock_;

  std::mutex registry_mutex_;
  std::vector<HitEntry> registry_;
  std::mutex zone_mutex_;
  DragZoneState zone_;

  std::mutex park_mutex_;
  std::condition_variable park_cv_;
  bool park_token_ = false;

  // The loop thread's own values.
  std::uint64_t last_tick_ = 0;
  std::uint64_t health_check_time_ = 0;
  std::optional<platform::Point> health_point_;
  std::uint64_t health_count_ = 0;
  bool strikes_ = false;
  bool was_idle_ = false;
  std::int32_t nearest_ = kFarAway;
};

// The `set_hit` command.
void install_hit_commands(CommandHandlers& h, std::shared_ptr<HitLoop> loop);
// Fills bars.neighbours.wake_hits and drop_hit_regions with the loop's.
void connect_hit_loop(Bars& bars, std::shared_ptr<HitLoop> loop);
// Starts the thread velmoth-hits (it never ends) on `loop` and publishes the loop; the error
// text when the thread could not be created (the bar set-up then ends the process).
std::expected<void, std::string> start_hit_thread(std::shared_ptr<HitLoop> loop);
// The loop published by the first start_hit_thread; empty before it. For the neighbours that
// set its flags or wake it (the cursor thread, the shell-hook window); they skip while empty.
std::shared_ptr<HitLoop> published_hit_loop();

}  // namespace velmoth
