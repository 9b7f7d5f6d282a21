// The bar windows' shared state: the placement values of the main dock and vask, the registry
// of the extra per-monitor windows, the full-screen and stand-down flags, and what the bar code
// needs from the rest of the program (the web-view shell, the core services, the guard).
//
// One `Bars` lives per application (the program makes it before the bar set-up; a test makes
// its own). Every value is an atomic read and exchanged one at a time, or lives behind the
// registry's lock, which is only ever held for a short copy or update: no window is built,
// closed or moved and no app-bar message is sent while it is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

struct CoreServices;

// strip_inner holding this means that no strip has been reserved yet.
inline constexpr std::int32_t kNoStrip = std::numeric_limits<std::int32_t>::min();
// The callback message every bar registers with (its notifications are not acted upon).
inline constexpr std::uint32_t kAppBarCallbackMessage = 0x804D;

// The program's edge codes (not the app-bar ABE_* values).
enum class Edge : std::uint8_t { bottom = 0, left = 1, right = 2, top = 3 };

// A window size in physical pixels packed into one atomic word (width in the upper half); 0
// until the page placed the window.
inline std::uint64_t pack_size(std::int32_t w, std::int32_t h) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(w)) << 32) | static_cast<std::uint32_t>(h);
}
inline std::int32_t size_width(std::uint64_t s) { return static_cast<std::int32_t>(s >> 32); }
inline std::int32_t size_height(std::uint64_t s) { return static_cast<std::int32_t>(s & 0xFFFFFFFFu); }

// One reserved strip: the coordinate of its screen-side edge and of its edge towards the work
// area as the last ABM_SETPOS left them, and the outer coordinate last logged as "not the screen
// edge" (kNoStrip before any line).
struct StripMemory {
  explicit StripMemory(std::int32_t outer_at_start) : outer(outer_at_start), outer_at_start(outer_at_start) {}
  std::atomic<std::int32_t> outer;
  std::atomic<std::int32_t> inner{kNoStrip};
  std::atomic<std::int32_t> last_logged_outer{kNoStrip};
  const std::int32_t outer_at_start;
  // Back to the values of a strip never set (an edge change).
  void forget() {
    outer.store(outer_at_start);
    inner.store(kNoStrip);
  }
};

// The main dock window `bar`: always on the primary monitor.
struct DockPlacement {
  std::atomic<platform::Hwnd> window{0};  // 0 until the first `place`
  std::atomic<std::uint8_t> edge{0};      // Edge: bottom, left or right
  std::atomic<bool> align_left{false};
  std::atomic<std::int32_t> reserve{0};  // strip thickness, physical pixels
  std::atomic<std::uint64_t> size{0};    // pack_size
  StripMemory strip{0};
  std::atomic<bool> hidden{false};
};

// The main vask window `top`.
struct VaskPlacement {
  std::atomic<platform::Hwnd> window{0};  // 0 until the first `place_top_bar`
  std::atomic<std::int32_t> reserve{0};
  std::atomic<std::uint64_t> size{0};
  StripMemory strip{-1};
  std::atomic<bool> on{true};  // switched by `set_top_bar`; on at start
};

// One extra window (`bar-<n>` or `top-<n>`) of a monitor other than the primary one.
struct BarEntry {
  std::string label;
  std::string device;
  platform::Rect monitor{};
  bool primary = false;
  platform::Hwnd window = 0;  // registered as an app bar; 0 until the first placement
  std::int32_t strip_outer = 0;
  std::int32_t strip_inner = kNoStrip;
  std::int32_t height = 0;
  std::int32_t width = 0;
  std::int32_t reserve = -1;
  bool hidden = false;  // a full-screen window covers its monitor, or the program stands down
  bool align_left = false;
  std::uint8_t edge = 0;  // Edge; 3 for `top-` labels from the start
};

// The bar registry: the extra windows, in the order they were made, behind one mutex.
class BarRegistry {
 public:
  // Runs `f` with the list under the lock; keep it short and never call out of the bar code.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return f(entries_);
  }
  std::vector<BarEntry> copy() {
    return with([](const std::vector<BarEntry>& e) { return e; });
  }

 private:
  std::mutex mutex_;
  std::vector<BarEntry> entries_;
};

// An extra window to build (`bar-<n>` shows index.html, `top-<n>` top.html).
struct ExtraWindowSpec {
  std::string label;
  std::string page;   // "index.html" or "top.html"
  std::string title;  // "Velmoth" or "Velmoth top"
  int width = 0;      // page pixels
  int height = 0;
};

// Why an extra window was not built: the shell is not ready for a new window yet (the sync
// tries again at the next monitor check), or anything else (logged).
struct WindowBuildError {
  bool not_ready = false;
  std::string text;
};

// The web-view shell as the bar code uses it. Any thread; the implementation carries window
// work to the main thread and waits for it.
class BarShell {
 public:
  virtual ~BarShell() = default;
  // The desk window handle of the window `label`.
  virtual std::expected<platform::Hwnd, std::string> native_handle(const std::string& label) = 0;
  // The window's scale factor; nothing when it cannot be read.
  virtual std::optional<double> scale_factor(const std::string& label) = 0;
  // Builds a transparent, undecorated, always-on-top, hidden, unfocused extra window without a
  // taskbar button, with the bars' browser arguments.
  virtual std::expected<void, WindowBuildError> build_extra_window(const ExtraWindowSpec& spec) = 0;
  // Closes the window; false when it does not exist or cannot be closed.
  virtual bool close_window(const std::string& label) = 0;
  // Runs `work` as a task on the async run time.
  virtual void spawn(std::function<void()> work) = 0;
};

// What the bar code asks of the guard process (its record and its start).
struct GuardHooks {
  std::function<bool()> recorded;    // a guard process id is recorded
  std::function<bool()> alive;       // it is recorded and still runs this program's executable
  std::function<void()> clear;       // forget the record
  std::function<bool()> start_done;  // the guard start attempt has finished
  std::function<void()> start;       // start_guard_thread
};

// Neighbours of the bar code; an empty hook means that neighbour is not there yet and the step
// is skipped.
struct BarNeighbours {
  std::function<void()> wake_hits;                                 // wake the hit loop
  std::function<void(const std::string& label)> drop_hit_regions;  // forget a window's hit rectangles
  std::function<void()> feed_everything;  // the live feed sends every value at its next pass
  // The dock's window list for the given devices (main list first, then one per device).
  std::function<std::vector<Json>(const std::vector<std::string>& devices)> window_lists;
  std::function<platform::Hwnd()> tray_host_window;  // the program's tray host window, 0 when none
  std::function<bool()> tray_host_ended;
  std::function<std::uint32_t()> tray_interval_ms;  // the tray host's health-check interval
  std::function<void()> full_screen_began;          // the full-screen flag was set (the window previews hide)
};

struct Bars : std::enable_shared_from_this<Bars> {
  DockPlacement dock;
  VaskPlacement vask;
  BarRegistry registry;
  // True while a full-screen window covers the primary monitor's bars, and while standing down.
  std::atomic<bool> full_screen{false};
  // True while the program stands down for a remote session.
  std::atomic<bool> stand_down{false};
  std::atomic<bool> dock_feed_on{false};
  // The extra-window sync: pending/running flags, and the retry flag set when the shell was not
  // ready for a new window.
  std::atomic<bool> sync_pending{false};
  std::atomic<bool> sync_running{false};
  std::atomic<bool> sync_retry{false};
  // The taskbar watch.
  std::atomic<bool> autohide_refused{false};
  std::atomic<bool> hang_shows_taskbar{false};
  std::atomic<bool> guard_restart_tried{false};
  // Explorer's taskbar window found at set-up: the tray host's taskbar target.
  std::atomic<platform::Hwnd> taskbar_target{0};

  // Attached once by the program before the bar set-up (tests attach their own fakes).
  std::shared_ptr<BarShell> shell;
  CoreServices* services = nullptr;
  GuardHooks guard;
  BarNeighbours neighbours;
};

}  // namespace velmoth
