// Window previews: when the pointer rests on an app button, the dock asks for a floating card
// beside the button with a live thumbnail of each of the app's windows (at most four) and an
// optional list of rows below them. This is the native side: the commands `preview_show`,
// `preview_hide`, `preview_keep`, `preview_ready`, `preview_layout`, `preview_thumbs` and
// `preview_refresh`; the preview record; one DWM thumbnail per window, drawn by the desktop
// window manager into the `preview` window at the rectangles the layout chose; the placement of
// that window; and the timing of showing (400 ms hover delay), switching (at once) and hiding
// (250 ms, or at once).
//
// One `Previews` lives per application (the program's is program_previews(); a test makes its
// own with a virtual clock). The record sits behind one mutex, held only for short work (the
// layout's DWM calls and window-text reads included); the counters are atomics read without
// it, and every delayed step checks the request generation once before the lock and once
// under it. Placement and hiding run on the main thread, after the lock is released.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/preview_layout.hpp"
#include "apps/thumbnail_fade.hpp"
#include "base/json.hpp"
#include "core/commands_gen.hpp"
#include "platform/dwm_thumbnail.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

inline constexpr std::uint32_t kPreviewHoverMs = 400;
inline constexpr std::uint32_t kPreviewHideMs = 250;
inline constexpr std::uint32_t kPreviewRefreshMs = 500;
inline constexpr std::uint32_t kPreviewFadeOutMs = 60;
inline constexpr std::uint32_t kPreviewExitMs = 140;
inline constexpr std::uint32_t kPreviewMaxWait = 400;
inline constexpr std::size_t kPreviewMaxWindows = 4;

// One registered thumbnail (0 when its registration failed) and its destination rectangle in
// physical pixels, relative to the preview window's client area.
struct ThumbEntry {
  platform::Hthumbnail handle = 0;
  platform::Rect rect{};
};

// The preview record.
struct PreviewState {
  std::vector<platform::Hwnd> hwnds;
  std::vector<ThumbEntry> thumbs;
  std::optional<Json> menu;
  std::optional<Json> payload;
  std::int32_t anchor_x = 0, anchor_y = 0;
  platform::Hwnd owner = 0;
  double scale = 1.0;
  std::array<std::int32_t, 4> window_rect{};  // x, y, width, height in physical pixels
  bool shown = false;
  std::uint8_t edge = kEdgeBottom;
};

// What the previews ask of the rest of the program. Filled before the first command; only read
// afterwards. Any thread may call them.
struct PreviewShell {
  // The calling dock window's handle and scale factor (nothing when they cannot be read).
  std::function<std::optional<platform::Hwnd>(const std::string& label)> window_handle;
  std::function<std::optional<double>(const std::string& label)> scale_factor;
  // Finds the window `preview`, making it (hidden, click-through) when it does not exist; the
  // error text of a window that could not be made.
  std::function<std::expected<platform::Hwnd, std::string>()> make_window;
  // The window `preview`, when it exists.
  std::function<std::optional<platform::Hwnd>()> window;
  // Runs `work` on the main thread and returns once it ran (or was dropped at exit).
  std::function<void(std::function<void()> work)> on_main;
  // Sends an event to the window `preview`.
  std::function<void(std::string_view name, const Json& payload)> emit;
  // The full-screen flag: a full-screen app is in front.
  std::function<bool()> full_screen;
};

// Where the waits come from. The program's: the blocking pool, real sleeps and a thread of its
// own for the fade-in; a test's: a virtual clock that runs everything when it is advanced.
struct PreviewTiming {
  // Runs `then` after `ms` milliseconds, off the main thread and the run time's workers.
  std::function<void(std::uint32_t ms, std::function<void()> then)> after;
  // Blocks the calling thread (the fades' steps).
  FadeSleep sleep;
  // Starts the thumbnails' fade-in after `delay_ms` on a thread of its own.
  std::function<void(std::shared_ptr<ThumbFade>, std::vector<platform::Hthumbnail>, std::uint32_t delay_ms)>
      fade_in;
};
PreviewTiming system_preview_timing();

class Previews {
 public:
  explicit Previews(PreviewShell shell, PreviewTiming timing = system_preview_timing());
  Previews(const Previews&) = delete;
  Previews& operator=(const Previews&) = delete;

  // preview_show from the dock window `label`; `done` runs once the request has been carried
  // out or dropped (the command then answers).
  void show(const std::string& label, std::vector<platform::Hwnd> hwnds, double anchor_x, double anchor_y,
            const std::optional<std::string>& edge, std::optional<Json> menu, std::function<void()> done);
  // preview_hide: at once with `now`, else after 250 ms unless something newer came first.
  void hide(bool now);
  // preview_keep: the pointer entered the card; a pending hide or show delay does nothing.
  void keep();
  // Main thread, before a native menu opens: drops a pending show or hide and hides the card at
  // once, without fade or delay: the thumbnails go, the page gets `preview-hide` and the window
  // is hidden. When the record is busy the card is left alone, so a menu never waits for it.
  void hide_for_menu();
  // preview_ready (main thread): places the window and fades the thumbnails in.
  void ready(std::uint64_t id, std::optional<std::uint64_t> wait);
  // preview_layout (main thread): the last payload, or null.
  Json layout() const;
  // preview_thumbs (main thread): moves the thumbnails to `rects` (page pixels).
  void thumbs(std::uint64_t id, const std::vector<std::array<double, 4>>& rects);
  // preview_refresh: after 500 ms, lays out again when the windows changed.
  void refresh(std::function<void()> done);

  // Copies, for tests and diagnostics.
  std::optional<PreviewState> state() const;
  std::uint64_t preview_id() const { return preview_id_.load(); }
  std::uint64_t request_generation() const { return generation_.load(); }
  ThumbFade& fade() { return *fade_; }

  // Filled after construction by the program's set-up, before the first command.
  PreviewShell& shell() { return shell_; }

 private:
  // With the record locked: registers the thumbnails, lays the card out, stores the payload.
  // True when the window must be placed (it was not shown).
  bool layout_locked(PreviewState& s, platform::Hwnd preview);
  void hide_routine(std::uint64_t generation, std::uint32_t delay_ms);
  void finish_show(std::uint64_t generation, std::vector<platform::Hwnd> hwnds, std::int32_t anchor_x,
                   std::int32_t anchor_y, platform::Hwnd owner, double scale, std::uint8_t edge,
                   std::optional<Json> menu, platform::Hwnd preview);

  PreviewShell shell_;
  PreviewTiming timing_;
  std::shared_ptr<ThumbFade> fade_ = std::make_shared<ThumbFade>();
  mutable std::mutex mutex_;
  std::optional<PreviewState> state_;
  std::atomic<std::uint64_t> preview_id_{0};
  std::atomic<std::uint64_t> generation_{0};
};

// Keeps the windows that exist and are visible, in order, at most four.
std::vector<platform::Hwnd> visible_preview_windows(const std::vector<platform::Hwnd>& hwnds);

// SetWindowPos (topmost, no activation) with the rectangle read back and the move repeated at
// most twice more while it differs; then shown and placed once more the same way. A rectangle
// still not honoured is logged. Main thread.
void place_preview_window(platform::Hwnd hwnd, std::int32_t x, std::int32_t y, std::int32_t w,
                          std::int32_t h);

// The seven commands, on `previews`.
void install_preview_commands(CommandHandlers& h, std::shared_ptr<Previews> previews);
// The program's previews (made on first use; its shell is filled at set-up).
std::shared_ptr<Previews> program_previews();

}  // namespace velmoth
