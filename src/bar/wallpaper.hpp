// The wallpaper backdrop. The dock and the vask are transparent windows whose glass looks are
// painted by the pages over a picture of the desktop wallpaper under them, blurred (the designer
// shows it sharp). The command `wallpaper` answers, for the calling window, a small PNG data URL
// of its monitor's wallpaper and where that picture lies relative to the window; a page that
// sends back the key of the picture it holds gets an empty url while nothing changed. Blurred
// pictures are kept per monitor.
//
// The window-events thread keeps the pages current: once a page has asked, each of its passes
// calls wallpaper_pass, which starts a refresh of the wallpaper signature (every monitor's
// rectangle, picture, file time, position and colour) while the user is active and nothing is
// full screen, and answers true when the signature changed since the last one seen: the caller
// then sends the event `wallpaper` to every window. The first signature after start sends
// nothing.
//
// All Windows work (the desktop wallpaper object, file times, decoding) runs as jobs on the MTA
// COM worker. Nothing is logged; every failure of the command answers null.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bar/bars.hpp"
#include "core/com_workers.hpp"
#include "core/commands_gen.hpp"
#include "platform/desktop_wallpaper.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

// One monitor as the desktop wallpaper object describes it.
struct WallpaperState {
  std::string monitor_id;  // the object's device path text
  std::string path;        // empty for a plain colour background
  std::uint32_t position = platform::kDWPOS_FILL;
  platform::ColorRef background = 0;
};

// What wallpaper_capture answers: the key of the rendering input and the PNG data URL (empty
// when the caller already holds the picture of that key).
struct WallpaperCapture {
  std::string key;
  std::string url;
};

// "Center", "Tile", "Stretch", "Fit", "Fill" or "Span"; 6 and above count as "Fill".
std::string_view position_name(std::uint32_t position);
// "(left, top, right, bottom)".
std::string rect_text(const platform::Rect& r);
// The key: monitor rectangle | all monitors | path | last-write time ("None" without a file) |
// position name | background colour. The time is milliseconds since 1970.
std::string wallpaper_key(const platform::Rect& monitor, const platform::Rect& all,
                          const WallpaperState& state, std::optional<std::uint64_t> written_ms);

// Where a picture of iw x ih lands on the monitor, in monitor pixels: its placed size and the
// offset of its top-left corner from the monitor's top-left corner. For Span the picture covers
// `all`, the rectangle around every monitor; for Tile it repeats from the corner.
struct PicturePlacement {
  double w = 0;
  double h = 0;
  double x = 0;
  double y = 0;
  friend bool operator==(const PicturePlacement&, const PicturePlacement&) = default;
};
PicturePlacement place_picture(std::uint32_t position, const platform::Rect& monitor,
                               const platform::Rect& all, double iw, double ih);

// The canvas of a monitor in device pixels: an eighth of it each way when blurred; when sharp,
// its size; in both, scaled down (keeping its shape) so that no side passes 2560 pixels.
struct CanvasSize {
  std::uint32_t w = 1;
  std::uint32_t h = 1;
};
CanvasSize canvas_size(const platform::Rect& monitor, bool sharp);

// One line of `count` pixels `stride` bytes apart (3 channels each), blurred in place with a
// nine-pixel box (radius 4); positions past the ends repeat the end pixels.
void box_blur_line(std::uint8_t* first, std::size_t count, std::size_t stride);

// The monitor whose rectangle equals `monitor` exactly: its id, picture (its own, else the one
// common to all monitors, else none), position and colour (0 when unreadable). None when the
// object lists no such monitor or its position cannot be read.
std::optional<WallpaperState> wallpaper_of_monitor(platform::DesktopWallpaper& object,
                                                   const platform::Rect& monitor);

class Wallpaper {
 public:
  // Sends a job to the MTA worker; false when it is gone (the job was dropped unrun).
  using JobRunner = std::function<bool(ComJob)>;
  // `run` nothing: the program's MTA worker. Tests run jobs where they like.
  explicit Wallpaper(JobRunner run = {});

  // wallpaper_capture, on a thread with COM: `monitor` is the caller's monitor, `all` the
  // rectangle around every monitor. None on any failure.
  std::optional<WallpaperCapture> capture(std::string_view have, const platform::Rect& monitor,
                                          const platform::Rect& all, bool sharp);
  // wallpaper_signature, on a thread with COM: empty when the wallpaper object cannot be made.
  static std::string signature();

  // One pass of the window-events thread (see the top of this file): true when `wallpaper`
  // must go to every window now.
  bool pass(bool full_screen, std::uint32_t idle_ms);

  // Set by the first `wallpaper` command; never cleared.
  void note_asked() { asked_.store(true); }
  bool asked() const { return asked_.load(); }
  // The signature the last finished refresh stored; empty before the first.
  std::string latest_signature() const;

  bool run(ComJob job) { return run_(std::move(job)); }

 private:
  struct CacheEntry {
    std::string monitor_id, key, url;
  };
  void refresh();

  JobRunner run_;
  std::atomic<bool> asked_{false};
  std::atomic<bool> refresh_running_{false};
  mutable std::mutex cache_mutex_;
  std::vector<CacheEntry> cache_;  // blurred pictures only, one per monitor id
  mutable std::mutex signature_mutex_;
  std::string latest_;
  std::string remembered_;  // the window-events thread's own
};

// The program's one instance (made on first use).
std::shared_ptr<Wallpaper> process_wallpaper();

// `wallpaper` for the calling window of `bars.shell`.
void install_wallpaper_commands(CommandHandlers& h, std::shared_ptr<Bars> bars,
                                std::shared_ptr<Wallpaper> wallpaper = process_wallpaper());

// What velmoth-windows calls on every pass: process_wallpaper()->pass(...).
bool wallpaper_pass(bool full_screen, std::uint32_t idle_ms);
// The same pass with what the bars know: their full-screen flag and the user's idle time (0,
// active, when it cannot be read); sends `wallpaper` to every window through the bars' core
// services when it answers true.
void wallpaper_tick(Bars& bars, Wallpaper& wallpaper = *process_wallpaper());

}  // namespace velmoth
