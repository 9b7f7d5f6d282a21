/*
 * Draws the simulated desktop into an RGBA image and tracks when that image would look different.
 * compose_screen copies the window data under the desk lock, releases it, and paints from the
 * bottom window up over a cached wallpaper: the program's own windows from a registered capture
 * callback, menus from their own picture, other programs' windows as invented frames. Changes flow
 * separately: note_picture_changed sets a dirty flag and signals an eventfd, and
 * picture_generation then compares a fingerprint of the drawn state before it moves its counter. A
 * third piece of shared state remembers whether somebody is watching. Each has its own lock or
 * atomic, and callbacks run with those locks released.
 */
#include "platform/standin/desk/picture.hpp"

#include <sys/eventfd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <future>
#include <mutex>
#include <tuple>

#include "base/png.hpp"
#include "platform/standin/desk/popup_menu_view.hpp"
#include "platform/standin/desk/state.hpp"
#include "platform/standin/desk/thumbnail_control.hpp"

namespace velmoth::platform::desk {
namespace {

// Held only to swap or copy `g_capture`, never while the capture runs, since a capture may wait
// for a page.
std::mutex g_capture_mu;
WindowCapture g_capture;
// A change noted marks the picture dirty; the generation moves only when the fingerprint of
// what the picture shows differs (a window placed again where it was is no change).
std::atomic<bool> g_dirty{true};
// The eventfd written on each change, or -1 when nobody listens. It belongs to the caller: nothing
// here closes it.
std::atomic<int> g_change_signal{-1};
std::mutex g_generation_mu;
std::uint64_t g_generation = 1;
std::uint64_t g_fingerprint = 0;
// Part of the fingerprint, because a repaint inside a page alters none of the window fields that
// are hashed.
std::atomic<std::uint64_t> g_page_paints{0};
// Watchers of the picture: when the last one left (steady milliseconds; 0: one is armed), and
// who hears that one begins.
std::mutex g_watch_mu;
// Three states in one number: -1 never watched, 0 watched now, and a positive value is the time
// the last watcher left.
std::int64_t g_watch_left_ms = -1;  // -1: nobody ever watched
std::function<void()> g_watch_begins;

std::int64_t steady_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A 64-bit FNV-1a hash over everything added, in order, so the same values in another order give
// another result. The template hashes raw bytes. A type with padding or pointers needs an overload
// of its own, or equal values could hash differently.
struct Fingerprint {
  std::uint64_t h = 14695981039346656037ull;
  template <typename T>
  void add(const T& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    for (std::size_t i = 0; i < sizeof v; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  void add(const std::string& s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    // The length closes each string, so "ab" then "c" differs from "a" then "bc".
    add(s.size());
  }
  void add(const Rect& r) { add(r.left), add(r.top), add(r.right), add(r.bottom); }
};

// Source over destination with rounding: 200 over 100 at alpha 128 gives (25600 + 12700 + 127) /
// 255 = 150. Alpha 0 returns the destination exactly and 255 the source.
std::uint8_t blend(std::uint8_t dst, std::uint8_t src, std::uint32_t a) {
  return static_cast<std::uint8_t>((src * a + dst * (255 - a) + 127) / 255);
}

Rgba mix(Rgba a, Rgba b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  auto m = [&](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(std::lround(x + (y - x) * t));
  };
  return Rgba{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), 255};
}

// FNV-1a in 32 bits. The invented colours and line lengths come from it, so the same text looks
// the same in every picture and every run.
std::uint32_t hash_text(const std::string& s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// A copy of what drawing needs from a window record, so that painting and slow captures can go on
// after the desk lock is released.
struct Shot {
  Hwnd hwnd = 0;
  Rect rect{};
  std::string cls;
  std::string title;
  bool own = false;
  bool taskbar = false;
  bool tool = false;
};

void draw_taskbar(Canvas& c, const Shot& s, int apps) {
  c.fill(s.rect, Rgba{28, 30, 36, 235});
  c.fill(Rect{s.rect.left, s.rect.top, s.rect.right, s.rect.top + 1}, Rgba{80, 84, 96, 255});
  const std::int32_t size = std::max(16, s.rect.height() - 16);
  // One square more than there are apps, at least 1 and at most 12. On a 1920 by 48 taskbar with 3
  // apps the squares are 32 wide and 40 apart, so 4 of them take 160 pixels and start at x = 880.
  const std::int32_t count = std::clamp(apps + 1, 1, 12);
  std::int32_t x = s.rect.left + (s.rect.width() - count * (size + 8)) / 2;
  const std::int32_t y = s.rect.top + (s.rect.height() - size) / 2;
  for (int i = 0; i < count; ++i, x += size + 8) {
    // The colour depends on the position alone and not on the app. Each channel is 90 plus at most
    // 119, so it stays within a byte.
    const std::uint32_t h = hash_text(std::to_string(i * 7919));
    c.fill(Rect{x, y, x + size, y + size},
           i == 0
               ? Rgba{70, 140, 230, 255}
               : Rgba{static_cast<std::uint8_t>(90 + h % 120), static_cast<std::uint8_t>(90 + (h >> 8) % 120),
                      static_cast<std::uint8_t>(90 + (h >> 16) % 120), 255});
  }
  draw_text(c, s.rect.right - 64, s.rect.top + (s.rect.height() - 14) / 2, "12:00", 2,
            Rgba{235, 235, 240, 255});
}

void draw_frame_window(Canvas& c, const Shot& s) {
  // Hashing the class and not the title gives windows of one class the same accent, and a changed
  // title keeps the colour.
  const std::uint32_t h = hash_text(s.cls);
  const Rgba accent{static_cast<std::uint8_t>(60 + h % 140), static_cast<std::uint8_t>(60 + (h >> 8) % 140),
                    static_cast<std::uint8_t>(80 + (h >> 16) % 140), 255};
  const Rect r = s.rect;
  // The shadow lies partly outside the window. On the full screen it shows at the right and below;
  // in window_picture the canvas ends at the window's edge, so it is clipped and the body covers
  // the rest.
  c.fill(Rect{r.left + 6, r.top + 8, r.right + 6, r.bottom + 8}, Rgba{0, 0, 0, 60});  // shadow
  c.fill(r, Rgba{246, 246, 248, 255});
  const std::int32_t bar = s.tool ? 0 : std::min(32, r.height());
  c.fill(Rect{r.left, r.top, r.right, r.top + bar}, mix(accent, Rgba{255, 255, 255, 255}, 0.15));
  if (bar > 0) {
    draw_text(c, r.left + 12, r.top + (bar - 14) / 2, s.title, 2, Rgba{255, 255, 255, 255}, r.width() - 110);
    // The caption buttons: minimise, maximise, close.
    const std::int32_t by = r.top + bar / 2;
    // The centres lie 24, 54 and 84 pixels from the right edge, and each stroke reaches 6 to
    // either side, so the group spans 18 to 90 pixels from the edge.
    for (int i = 0; i < 3; ++i) {
      const std::int32_t bx = r.right - 24 - i * 30;
      c.fill(Rect{bx - 6, by - 1, bx + 6, by + 1}, Rgba{255, 255, 255, 220});
    }
  }
  // A few lines of content so windows read as windows.
  for (std::int32_t y = r.top + bar + 18, i = 0; y + 8 < r.bottom - 10; y += 22, ++i) {
    // Each line is 30 to 89 percent of the width less 40. In a window 440 wide, a hash remainder
    // of 20 gives 50 percent of 400, which is 200 pixels.
    const std::int32_t len = static_cast<std::int32_t>((hash_text(s.title + std::to_string(i)) % 60 + 30) *
                                                       (r.width() - 40) / 100);
    c.fill(Rect{r.left + 20, y, r.left + 20 + len, y + 8}, Rgba{205, 208, 216, 255});
  }
  c.frame(r, Rgba{70, 72, 80, 255});
}

// An open menu's level: a soft shadow below and to the right, then its picture.
void draw_menu_window(Canvas& c, const Shot& s) {
  const Rect r = s.rect;
  // Four faint layers, each shifted one pixel further, add up where they overlap, so the shadow is
  // darkest next to the menu and fades outwards.
  for (int i = 1; i <= 4; ++i)
    c.fill(Rect{r.left + i, r.top + i + 1, r.right + i, r.bottom + i + 1}, Rgba{0, 0, 0, 14});
  if (auto img = popup_menu_picture(s.hwnd)) c.blit(*img, Point{r.left, r.top});
}

// Both tests are needed: another program's window with the same class name has no menu picture
// here and is drawn as an ordinary frame.
bool is_menu(const Shot& s) { return s.own && s.cls == kMenuWindowClass; }

// The procedural wallpaper of the whole screen, made once per size and seed (drawing it costs
// more than the rest of a picture).
Image screen_wallpaper(std::int32_t width, std::int32_t height, std::uint32_t seed);

}  // namespace

// Starts fully transparent, and negative sizes become 0. `origin` is the screen position of the
// top left pixel, which lets fill and blit take screen coordinates.
Canvas::Canvas(std::int32_t width, std::int32_t height, Point origin) : origin_(origin) {
  img_.width = std::max(0, width);
  img_.height = std::max(0, height);
  img_.rgba.assign(static_cast<std::size_t>(img_.width) * static_cast<std::size_t>(img_.height) * 4, 0);
}

// Unlike fill and blit, this takes canvas coordinates without the origin, and it replaces the
// pixel, alpha included, instead of blending.
void Canvas::set(std::int32_t x, std::int32_t y, Rgba c) {
  if (x < 0 || y < 0 || x >= img_.width || y >= img_.height) return;
  std::uint8_t* p = &img_.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(img_.width) +
                                static_cast<std::size_t>(x)) *
                               4];
  p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
}

void Canvas::fill(Rect r, Rgba c) {
  // Moves the rectangle to canvas coordinates and clips it. With an origin of -1920, a left edge
  // at -1900 becomes column 20. Right and bottom are exclusive, and an empty or inverted rectangle
  // draws nothing.
  const std::int32_t x0 = std::max(0, r.left - origin_.x), x1 = std::min(img_.width, r.right - origin_.x);
  const std::int32_t y0 = std::max(0, r.top - origin_.y), y1 = std::min(img_.height, r.bottom - origin_.y);
  for (std::int32_t y = y0; y < y1; ++y) {
    std::uint8_t* p = &img_.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(img_.width) +
                                  static_cast<std::size_t>(x0)) *
                                 4];
    for (std::int32_t x = x0; x < x1; ++x, p += 4) {
      p[0] = blend(p[0], c.r, c.a), p[1] = blend(p[1], c.g, c.a), p[2] = blend(p[2], c.b, c.a);
      // Whatever is painted on becomes opaque, even by a translucent colour.
      p[3] = 255;
    }
  }
}

void Canvas::frame(Rect r, Rgba c, std::int32_t t) {
  fill(Rect{r.left, r.top, r.right, r.top + t}, c);
  fill(Rect{r.left, r.bottom - t, r.right, r.bottom}, c);
  // The side strips leave out the top and bottom ones, so a translucent colour is not blended
  // twice in the corners.
  fill(Rect{r.left, r.top + t, r.left + t, r.bottom - t}, c);
  fill(Rect{r.right - t, r.top + t, r.right, r.bottom - t}, c);
}

void Canvas::blit(const Image& src, Point at) {
  // An image with fewer bytes than its size claims is skipped whole, which keeps the reads below
  // inside the buffer.
  if (src.rgba.size() < static_cast<std::size_t>(src.width) * static_cast<std::size_t>(src.height) * 4)
    return;
  for (std::int32_t sy = 0; sy < src.height; ++sy) {
    const std::int32_t y = at.y - origin_.y + sy;
    if (y < 0 || y >= img_.height) continue;
    for (std::int32_t sx = 0; sx < src.width; ++sx) {
      const std::int32_t x = at.x - origin_.x + sx;
      if (x < 0 || x >= img_.width) continue;
      const std::uint8_t* s = &src.rgba[(static_cast<std::size_t>(sy) * static_cast<std::size_t>(src.width) +
                                         static_cast<std::size_t>(sx)) *
                                        4];
      std::uint8_t* p = &img_.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(img_.width) +
                                    static_cast<std::size_t>(x)) *
                                   4];
      // The source colours are taken as not premultiplied by alpha. A fully transparent source
      // pixel keeps the colour below but still makes the pixel opaque.
      p[0] = blend(p[0], s[0], s[3]), p[1] = blend(p[1], s[1], s[3]), p[2] = blend(p[2], s[2], s[3]);
      p[3] = 255;
    }
  }
}

void set_window_capture(WindowCapture capture) {
  std::lock_guard<std::mutex> g(g_capture_mu);
  g_capture = std::move(capture);
}

// Gives nothing for an unknown window, an empty rectangle, or one of the program's own windows
// while no capture is set. The desk lock covers only the copying of the record.
std::optional<Image> window_picture(Hwnd hwnd) {
  Shot s;
  {
    auto l = lock();
    Desk& k = d();
    const WindowRec* w = find(k, hwnd);
    if (w == nullptr) return std::nullopt;
    Rect r = visible_rect(k, *w);
    // A minimised window is drawn at its stored rectangle, so it still has a picture here, while
    // compose_screen leaves it out.
    if (w->minimized) r = w->rect;
    s = Shot{hwnd, r, w->cls, w->title, w->pid == k.own_pid, false, (w->ex_style & kWS_EX_TOOLWINDOW) != 0};
  }
  if (s.rect.width() <= 0 || s.rect.height() <= 0) return std::nullopt;
  if (is_menu(s)) return popup_menu_picture(hwnd);
  if (s.own) {
    WindowCapture capture;
    {
      std::lock_guard<std::mutex> g(g_capture_mu);
      capture = g_capture;
    }
    if (!capture) return std::nullopt;
    return capture(hwnd);
  }
  // With the origin at the window's corner, the same drawing code serves both a single window and
  // the whole screen.
  Canvas c(s.rect.width(), s.rect.height(), Point{s.rect.left, s.rect.top});
  draw_frame_window(c, s);
  return std::move(c.image());
}

Image wallpaper(std::int32_t width, std::int32_t height, std::uint32_t seed) {
  Canvas c(width, height, Point{0, 0});
  // The seed is the only variation, so equal sizes and seeds give equal pictures. Only its
  // remainder by 1000 counts: 7 and 1007 look alike.
  const double phase = (seed % 1000) * 0.0137;
  const Rgba top{24, 34, 78, 255}, horizon{236, 146, 112, 255};
  for (std::int32_t y = 0; y < height; ++y) {
    // The exponent keeps the dark top colour longer: halfway down the mix is 0.5^1.4, about 0.38,
    // so red is 104 and not the midpoint 130.
    const Rgba sky = mix(top, horizon, std::pow(static_cast<double>(y) / std::max(1, height), 1.4));
    for (std::int32_t x = 0; x < width; ++x) c.set(x, y, sky);
  }
  // A low sun, then three ridges of hills, each darker and nearer.
  const double sun_x = width * (0.3 + 0.4 * std::fmod(phase * 3.1, 1.0)), sun_y = height * 0.62,
               sun_r = height * 0.09;
  for (std::int32_t y = static_cast<std::int32_t>(sun_y - sun_r); y < sun_y + sun_r; ++y)
    for (std::int32_t x = static_cast<std::int32_t>(sun_x - sun_r); x < sun_x + sun_r; ++x)
      if (std::hypot(x - sun_x, y - sun_y) < sun_r)
        c.fill(Rect{x, y, x + 1, y + 1}, Rgba{255, 214, 150, 200});
  const Rgba ridges[3] = {{120, 76, 104, 255}, {72, 48, 86, 255}, {34, 26, 52, 255}};
  for (int layer = 0; layer < 3; ++layer) {
    // The ridges' base lines sit at 62, 73 and 84 percent of the height, with swings that grow
    // from 5 to 9 percent. Each layer fills down to the bottom, so the nearest has to be drawn
    // last.
    const double base = height * (0.62 + 0.11 * layer), amp = height * (0.05 + 0.02 * layer);
    const double f1 = (1.3 + layer * 0.7) * 6.2832 / width, f2 = (3.7 + layer) * 6.2832 / width;
    for (std::int32_t x = 0; x < width; ++x) {
      const double ridge =
          base + amp * std::sin(x * f1 + phase * (layer + 1)) + amp * 0.35 * std::sin(x * f2 + phase * 2.3);
      for (std::int32_t y = std::max(0, static_cast<std::int32_t>(ridge)); y < height; ++y)
        c.set(x, y, ridges[layer]);
    }
  }
  return std::move(c.image());
}

namespace {

Image screen_wallpaper(std::int32_t width, std::int32_t height, std::uint32_t seed) {
  static std::mutex mu;
  static std::tuple<std::int32_t, std::int32_t, std::uint32_t> key{-1, -1, 0};
  static Image made;
  // Held while the picture is made, so a second caller waits for it instead of drawing its own.
  // Only the last size and seed are kept, and callers get a copy they may paint over.
  std::lock_guard g(mu);
  if (key != std::tuple{width, height, seed}) {
    made = wallpaper(width, height, seed);
    key = {width, height, seed};
  }
  return made;
}

}  // namespace

Rect virtual_screen(const Desk& k) {
  Rect virt{};
  // Starts from the first monitor, because an empty rectangle at 0,0 would pull the box to that
  // point. Monitors spanning -1280 to 0 and 0 to 1920 give a width of 3200. With no monitors the
  // result is empty.
  if (!k.monitors.empty()) virt = k.monitors.front().rect;
  for (const auto& m : k.monitors) {
    virt.left = std::min(virt.left, m.rect.left), virt.top = std::min(virt.top, m.rect.top);
    virt.right = std::max(virt.right, m.rect.right), virt.bottom = std::max(virt.bottom, m.rect.bottom);
  }
  return virt;
}

Image wallpaper_part(Rect screen, Rect part, std::uint32_t seed) {
  Image whole = wallpaper(screen.width(), screen.height(), seed);
  if (part == screen) return whole;
  Canvas c(part.width(), part.height(), Point{part.left, part.top});
  // Placing the whole wallpaper at the screen's corner makes the part line up with the same spot
  // on the full screen. Any area of the part outside the screen stays transparent.
  c.blit(whole, Point{screen.left, screen.top});
  return std::move(c.image());
}

Image compose_screen() {
  std::vector<Shot> shots;  // bottom first
  Rect virt{};
  std::uint32_t seed = 7;
  int apps = 0;
  {
    auto l = lock();
    Desk& k = d();
    explorer_sync(k);
    virt = virtual_screen(k);
    seed = k.wallpaper_seed;
    // `k.z` runs from the top window down, so it is walked backwards to paint lower windows first.
    for (auto it = k.z.rbegin(); it != k.z.rend(); ++it) {
      const WindowRec* w = find(k, *it);
      if (w == nullptr || !w->visible || w->minimized || w->cloaked || w->cls == "Progman") continue;
      const bool taskbar = w->cls == "Shell_TrayWnd" || w->cls == "Shell_SecondaryTrayWnd";
      const bool own = w->pid == k.own_pid;
      if (taskbar && !own && (k.explorer.state & kABS_AUTOHIDE)) continue;  // slid away
      // Only windows that passed the filters above count as apps, so minimised and hidden ones get
      // no square. Tool windows and owned windows such as dialogs are left out too.
      if (!own && !taskbar && (w->ex_style & kWS_EX_TOOLWINDOW) == 0 && w->owner == 0) ++apps;
      shots.push_back(Shot{*it, visible_rect(k, *w), w->cls, w->title, own, taskbar && !own,
                           (w->ex_style & kWS_EX_TOOLWINDOW) != 0});
    }
  }
  Canvas c(virt.width(), virt.height(), Point{virt.left, virt.top});
  c.image() = screen_wallpaper(virt.width(), virt.height(), seed);
  WindowCapture capture;
  {
    std::lock_guard<std::mutex> g(g_capture_mu);
    capture = g_capture;
  }
  // The program's windows are captured all at once (each waits for its page), then drawn in order.
  std::vector<std::future<std::optional<Image>>> captures(shots.size());
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const Shot& s = shots[i];
    // The other shots keep an invalid future, which the drawing loop tests before it asks for a
    // result.
    if (capture && s.own && !s.taskbar && !is_menu(s) && s.rect.width() > 0 && s.rect.height() > 0)
      captures[i] = std::async(std::launch::async, capture, s.hwnd);
  }
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const Shot& s = shots[i];
    if (s.rect.width() <= 0 || s.rect.height() <= 0) continue;
    if (s.taskbar) {
      draw_taskbar(c, s, apps);
    } else if (is_menu(s)) {
      draw_menu_window(c, s);
    } else if (s.own) {
      // The program's windows are drawn only from their own capture: a transparent bar
      // without one shows nothing rather than a made-up frame.
      if (captures[i].valid())
        if (auto img = captures[i].get()) c.blit(*img, Point{s.rect.left, s.rect.top});
      // Comes after the capture so the thumbnails lie on top of the window, and runs even when the
      // capture gave no image.
      draw_thumbnails(c, s.hwnd, Point{s.rect.left, s.rect.top});
    } else {
      draw_frame_window(c, s);
    }
  }
  return std::move(c.image());
}

// Keeps the alpha channel, unlike encode_screen_png. An image without pixels gives an empty
// result.
std::vector<std::uint8_t> encode_png(const Image& img) {
  if (img.width <= 0 || img.height <= 0) return {};
  return encode_png_rgba(img.rgba, static_cast<std::uint32_t>(img.width),
                         static_cast<std::uint32_t>(img.height));
}

std::vector<std::uint8_t> encode_screen_png(const Image& screen) {
  // Opaque: three bytes a pixel, encoded for speed (the live view asks often).
  if (screen.width <= 0 || screen.height <= 0) return {};
  // Four bytes a pixel become three, so 8 bytes become 6. Alpha is dropped without blending, which
  // suits compose_screen because its wallpaper makes every pixel opaque.
  std::vector<std::uint8_t> rgb(screen.rgba.size() / 4 * 3);
  for (std::size_t i = 0, o = 0; i + 3 < screen.rgba.size(); i += 4, o += 3)
    rgb[o] = screen.rgba[i], rgb[o + 1] = screen.rgba[i + 1], rgb[o + 2] = screen.rgba[i + 2];
  return encode_png_rgb(rgb, static_cast<std::uint32_t>(screen.width),
                        static_cast<std::uint32_t>(screen.height), true);
}

std::expected<void, std::string> write_screen_png(const std::string& host_path) {
  // The picture is encoded before the file is opened, so a failed encoding leaves an existing file
  // as it was.
  const std::vector<std::uint8_t> png = encode_screen_png(compose_screen());
  if (png.empty()) return std::unexpected(std::string("the picture could not be encoded"));
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  if (!out) return std::unexpected("cannot write " + host_path);
  return {};
}

std::uint64_t picture_generation() {
  // The flag is cleared before the state is read. A change noted during the hashing sets it again,
  // and the next call looks once more. When nothing was noted, the stored number is returned
  // without taking the desk lock.
  if (!g_dirty.exchange(false, std::memory_order_acq_rel)) {
    std::lock_guard g(g_generation_mu);
    return g_generation;
  }
  // What compose_screen draws from (and the pointer, which a page under it may answer).
  Fingerprint f;
  {
    auto l = lock();
    Desk& k = d();
    for (const Monitor& m : k.monitors) f.add(m.rect);
    f.add(k.wallpaper_seed), f.add(k.foreground), f.add(k.cursor.x), f.add(k.cursor.y);
    f.add(k.explorer.state);
    // Windows are hashed in stacking order, so raising one changes the fingerprint although no
    // field of it did. Those skipped here are not drawn, and moving them does not count.
    for (Hwnd h : k.z) {
      const WindowRec* w = find(k, h);
      if (w == nullptr || !w->visible || w->minimized || w->cloaked) continue;
      f.add(h), f.add(visible_rect(k, *w)), f.add(w->title), f.add(w->cls), f.add(w->ex_style);
    }
  }
  for (const auto& t : control::thumbnails()) {
    f.add(t.handle), f.add(t.destination), f.add(t.source), f.add(t.rect), f.add(t.opacity), f.add(t.visible);
  }
  f.add(popup_menu_picture_version());
  f.add(g_page_paints.load(std::memory_order_relaxed));
  std::lock_guard g(g_generation_mu);
  // The generation moves only on a real difference. The stored fingerprint starts at 0, so the
  // first call normally moves it from 1 to 2.
  if (f.h != g_fingerprint) {
    g_fingerprint = f.h;
    ++g_generation;
  }
  return g_generation;
}

void note_picture_changed() {
  // The flag is set before the signal, so a reader woken by the eventfd finds the picture dirty.
  // Several changes before a read add up in the eventfd's counter and need only one wake.
  g_dirty.store(true, std::memory_order_release);
  if (const int fd = g_change_signal.load(std::memory_order_acquire); fd >= 0) ::eventfd_write(fd, 1);
}

void set_picture_change_signal(int eventfd) {
  g_change_signal.store(eventfd, std::memory_order_release);
  std::function<void()> begins;
  {
    std::lock_guard g(g_watch_mu);
    const std::int64_t now = steady_now_ms();
    if (eventfd < 0) {
      // Only a move from watched to unwatched records the time. Clearing the signal twice does not
      // extend the linger, and clearing it before anyone watched leaves -1.
      if (g_watch_left_ms == 0) g_watch_left_ms = now;
      return;
    }
    // A watcher who returns within kWatchLinger continues the old watch, so `g_watch_begins` is
    // not called again. picture_watched applies the same rule, and the two must stay in step.
    const bool was_watched =
        g_watch_left_ms == 0 ||
        (g_watch_left_ms > 0 && now - g_watch_left_ms < std::chrono::milliseconds(kWatchLinger).count());
    g_watch_left_ms = 0;
    if (!was_watched) begins = g_watch_begins;
  }
  // Called after the lock is released, so the callback may itself ask picture_watched or set
  // another callback.
  if (begins) begins();
}

void set_watch_begins(std::function<void()> begins) {
  std::lock_guard g(g_watch_mu);
  g_watch_begins = std::move(begins);
}

// Stays true for kWatchLinger after the last watcher left, so a short gap between two watchers
// does not read as nobody watching.
bool picture_watched() {
  std::lock_guard g(g_watch_mu);
  return g_watch_left_ms == 0 || (g_watch_left_ms > 0 && steady_now_ms() - g_watch_left_ms <
                                                             std::chrono::milliseconds(kWatchLinger).count());
}

void note_page_painted() {
  // The count goes up before the dirty flag is set. In the other order, picture_generation could
  // clear the flag and hash the old count, and the paint would go unnoticed until the next change.
  g_page_paints.fetch_add(1, std::memory_order_relaxed);
  note_picture_changed();
}

}  // namespace velmoth::platform::desk
