// The picture of the simulated screen: the wallpaper, then every visible window in z-order
// (the program's own windows from the capture the web-view host registers, other programs'
// windows as framed rectangles with their titles), as RGBA or PNG.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/standin/desk/font.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform::desk {

// Answers a window's own picture at its window size, or nullopt to draw a plain frame. Called
// for the program's own windows only, never while the desk is locked; the screen picture asks
// for its windows at the same time, each on a thread of its own.
using WindowCapture = std::function<std::optional<Image>(Hwnd)>;
void set_window_capture(WindowCapture capture);

// One window's own picture at its (restored) size: the capture for the program's windows,
// the framed rectangle for other programs'; nullopt for no window or no capture.
std::optional<Image> window_picture(Hwnd hwnd);
// Draws the visible thumbnails whose destination is `destination` (its client area's top-left
// corner at `client_origin` on the screen): each source's picture scaled into its rectangle at
// its opacity (desk/thumbnails.cpp).
void draw_thumbnails(Canvas& c, Hwnd destination, Point client_origin);

// The procedural wallpaper: a dusk sky over layered hills, varied by the seed.
Image wallpaper(std::int32_t width, std::int32_t height, std::uint32_t seed);
struct Desk;
// The rectangle around every monitor, which the screen picture covers (caller holds the lock).
Rect virtual_screen(const Desk& k);
// The part `part` of the procedural wallpaper as the screen picture lays it over `screen`: the
// pixels a monitor at `part` shows behind its windows.
Image wallpaper_part(Rect screen, Rect part, std::uint32_t seed);
// The whole virtual screen (all monitors' bounding box).
Image compose_screen();
// PNG bytes of an image; empty when encoding fails.
std::vector<std::uint8_t> encode_png(const Image& img);
// PNG bytes of the screen picture (opaque: RGB, encoded for speed); empty when encoding fails.
std::vector<std::uint8_t> encode_screen_png(const Image& screen);
std::expected<void, std::string> write_screen_png(const std::string& host_path);

// The picture's generation: a number that grows whenever what the screen picture is drawn from
// changed: the shown windows (order, rectangles, titles, classes, styles), the foreground, the
// pointer, the monitors, the wallpaper, the thumbnails, an open menu, and the frames the
// program's pages drew while someone watched (note_page_painted). Cheap: one atomic when nothing
// was noted since the last call, else a fingerprint of those under the desk's lock (which the
// caller must not hold).
std::uint64_t picture_generation();
// Notes that the picture may have changed (the next picture_generation looks). Safe with or
// without the desk's lock: an atomic store and, while a watcher is armed, one eventfd write.
void note_picture_changed();
// Arms (an eventfd, written 1 at each change) or disarms (-1) the one watcher of changes; the
// caller keeps the descriptor open while it is armed. The control endpoint arms it while a
// peer waits in `picture_wait`.
void set_picture_change_signal(int eventfd);

// The program's pages draw without the desk knowing; the web-view host tells it while someone
// watches the picture. Watched: a watcher is armed now, or was within the last kWatchLinger
// (the live view arms it again between its frames). `begins` is called (on the thread that
// arms, without the desk's lock) each time a watcher arms after none was there for that long;
// nullptr removes it.
inline constexpr auto kWatchLinger = std::chrono::seconds(30);
void set_watch_begins(std::function<void()> begins);
bool picture_watched();
// A page of the program drew a new frame: the generation moves at its next look.
void note_page_painted();

}  // namespace velmoth::platform::desk
