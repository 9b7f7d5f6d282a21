/*
 * Works out where the settings window belongs, builds it hidden and sees that it gets shown.
 * open_settings_window does its window work on the main thread: it picks a monitor, looks up the
 * remembered geometry, turns both into a placement and a window spec, and applies the physical
 * rectangle once the window exists. Showing then has two routes, settings_ready and a timer, and
 * both test for a hidden window first, so whichever comes second does nothing. The parsing and
 * placement functions touch no window and depend on their arguments alone.
 */
#include "app/settings_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "app/app_config.hpp"
#include "app/browser_args.hpp"
#include "app/on_main.hpp"
#include "base/json.hpp"
#include "core/data_folder.hpp"
#include "core/events.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "core/windows_build.hpp"
#include "platform/files.hpp"
#include "platform/input.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

constexpr std::uint64_t kMaxGeometryFileBytes = 1 << 20;
constexpr auto kShowAtTheLatest = std::chrono::seconds(4);

// Halves away from zero.
double nearest(double v) { return std::round(v); }

// The clamp comes before the cast because converting a double outside the 32-bit range is
// undefined.
std::uint32_t physical(double v) {
  return static_cast<std::uint32_t>(std::clamp(nearest(v), 0.0, 4294967295.0));
}

// Takes whole numbers only, so 10.0 is refused, and checks the range before narrowing: 4294967295
// passes as uint32 but not as int32, and -1 passes only as int32.
template <class T>
std::optional<T> number_of(const Json& v) {
  if (!v.is_number_integer()) return std::nullopt;
  // Unsigned values are read as such, since one above the int64 maximum would turn negative if
  // read as signed and could slip through the range check.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(u);
  }
  const auto i = v.get<std::int64_t>();
  if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
    return std::nullopt;
  return static_cast<T>(i);
}

std::optional<WindowGeometry> geometry_of(const Json& v) {
  const Json *x = nullptr, *y = nullptr, *w = nullptr, *h = nullptr;
  if (v.is_object()) {
    auto member = [&](const char* key) -> const Json* {
      auto it = v.find(key);
      return it == v.end() ? nullptr : &*it;
    };
    x = member("x"), y = member("y"), w = member("w"), h = member("h");
    if (!x || !y || !w || !h) return std::nullopt;
  } else if (v.is_array() && v.size() == 4) {
    x = &v[0], y = &v[1], w = &v[2], h = &v[3];
  } else {
    return std::nullopt;
  }
  auto gx = number_of<std::int32_t>(*x);
  auto gy = number_of<std::int32_t>(*y);
  auto gw = number_of<std::uint32_t>(*w);
  auto gh = number_of<std::uint32_t>(*h);
  if (!gx || !gy || !gw || !gh) return std::nullopt;
  return WindowGeometry{*gx, *gy, *gw, *gh};
}

// The sums are 64-bit so that a corner near the int32 limit plus a large size cannot wrap round
// and seem to fit. The minimum is allowed one pixel of slack for rounding: 600 logical at scale
// 1.5 is 900, and 899 still passes.
bool fits(const WindowGeometry& g, const platform::MonitorInfo& m, double min_w, double min_h) {
  const std::int64_t right = std::int64_t{g.x} + g.w, bottom = std::int64_t{g.y} + g.h;
  return g.x >= m.work_x && g.y >= m.work_y && right <= std::int64_t{m.work_x} + m.work_width &&
         bottom <= std::int64_t{m.work_y} + m.work_height && g.w >= m.scale * min_w - 1 &&
         g.h >= m.scale * min_h - 1;
}

// Half of what the window leaves of the work area, none when it leaves nothing.
std::int32_t centred(std::int32_t start, std::uint32_t room, std::uint32_t size) {
  // The comparison guards against a window larger than the room, which then starts at the work
  // area's own edge. Room 1920 and size 1152 leave 384 on either side.
  const std::int64_t left = room > size ? (std::int64_t{room} - size) / 2 : 0;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      start + left, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Since the resolution is part of the key, a monitor switched to another resolution no longer
// finds its old placement and gets the default one.
std::string monitor_key(const platform::MonitorInfo& monitor) {
  return fmt::format("{}|{}x{}", monitor.name, monitor.width, monitor.height);
}

std::string settings_window_path() { return data_file("settings-window.json"); }

GeometryMap parse_window_geometry(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return {};
  GeometryMap out;
  for (const auto& [key, value] : parsed->items()) {
    auto g = geometry_of(value);
    if (!g) return {};
    out[key] = *g;
  }
  return out;
}

GeometryMap read_window_geometry(std::string_view path) {
  auto text = platform::read_file(path, kMaxGeometryFileBytes);
  if (!text) return {};
  return parse_window_geometry(*text);
}

std::string serialise_window_geometry(const GeometryMap& map) {
  std::string out = "{";
  for (const auto& [key, g] : map) {
    // More than the opening brace means that an entry has been written already and a comma is due.
    if (out.size() > 1) out += ',';
    // The key goes through the JSON writer because a monitor name may hold backslashes or quotes
    // that need escaping.
    out +=
        fmt::format("{}:{{\"x\":{},\"y\":{},\"w\":{},\"h\":{}}}", dump_json(Json(key)), g.x, g.y, g.w, g.h);
  }
  return out + "}";
}

std::optional<platform::MonitorInfo> settings_monitor(const std::vector<platform::MonitorInfo>& monitors,
                                                      std::optional<platform::Point> cursor) {
  // The right and bottom edges are exclusive: on a monitor 1920 wide at 0, x 1919 is inside and
  // 1920 belongs to the neighbour, so adjoining monitors never both claim a point.
  auto holds = [](const platform::MonitorInfo& m, std::int64_t x, std::int64_t y) {
    return x >= m.x && x < std::int64_t{m.x} + m.width && y >= m.y && y < std::int64_t{m.y} + m.height;
  };
  if (cursor)
    for (const auto& m : monitors)
      if (holds(m, cursor->x, cursor->y)) return m;
  for (const auto& m : monitors)
    if (holds(m, 0, 0)) return m;
  if (!monitors.empty()) return monitors.front();
  return std::nullopt;
}

// Sizes are worked out in logical pixels and made physical at the end. A 1920 x 1040 work area at
// scale 1 gives 1152 x 749, placed 384 and 145 in from its corner. At scale 2 the same area is 960
// x 520 logical, so the minimum height drops to 456 and the window becomes 896 x 456 logical, or
// 1792 x 912 physical.
SettingsPlacement settings_placement(const std::optional<platform::MonitorInfo>& monitor,
                                     const GeometryMap& remembered) {
  SettingsPlacement out;
  if (!monitor) return out;
  const auto& m = *monitor;
  // A scale of zero or less would spoil the divisions below, so it counts as 1.
  const double s = m.scale > 0 ? m.scale : 1.0;
  const double wl = m.work_width / s, hl = m.work_height / s;
  const double min_w = std::min(880.0, wl - 64), min_h = std::min(600.0, hl - 64);
  out.min_width = static_cast<int>(nearest(std::max(0.0, min_w)));
  out.min_height = static_cast<int>(nearest(std::max(0.0, min_h)));
  if (auto it = remembered.find(monitor_key(m));
      it != remembered.end() && fits(it->second, m, min_w, min_h)) {
    const auto& g = it->second;
    out.rect = platform::WindowRect{g.x, g.y, g.w, g.h};
    return out;
  }
  double w = std::clamp(nearest(0.6 * wl), 1080.0, 1440.0);
  // The 64 logical pixels of margin win over the 1080 floor on a small screen, and the minimum is
  // applied last so that the size never falls below it.
  w = std::max(std::min(w, wl - 64), min_w);
  double h = std::clamp(nearest(0.72 * hl), 720.0, 960.0);
  h = std::max(std::min(h, hl - 64), min_h);
  const std::uint32_t pw = physical(w * s), ph = physical(h * s);
  out.rect =
      platform::WindowRect{centred(m.work_x, m.work_width, pw), centred(m.work_y, m.work_height, ph), pw, ph};
  return out;
}

// Windows 11 begins at build 22000. Build 0 is not taken for Windows 10, so it gets no marker
// script.
bool is_win10_build(std::uint32_t build) { return build >= 1 && build <= 21999; }

std::optional<std::string> local_app_data_folder() {
  auto local = platform::known_folder_path(platform::KnownFolder::LocalAppData);
  if (!local || local->empty()) return std::nullopt;
  return platform::join_path(*local, kBundleIdentifier);
}

platform::WebViewWindowSpec settings_window_spec(std::string_view origin, std::string_view tab,
                                                 const SettingsPlacement& placement, std::uint32_t build,
                                                 const std::optional<std::string>& own_data_folder) {
  platform::WebViewWindowSpec spec;
  spec.label = "settings";
  spec.url = page_url(origin, "settings.html#" + std::string(tab));
  spec.title = "Larkspan settings";
  spec.width = 1080;
  spec.height = 720;
  spec.min_width = placement.min_width;
  spec.min_height = placement.min_height;
  spec.resizable = true;
  // Kept hidden so that no empty frame is seen while the page loads; settings_ready or the timer
  // shows it.
  spec.visible = false;
  spec.focused = false;
  spec.frameless = true;
  if (is_win10_build(build)) spec.init_script = std::string(kWin10MarkerScript);
  // Folder and arguments change together: web views on one data folder share a browser process,
  // whose arguments must agree.
  if (own_data_folder) {
    spec.data_folder = platform::to_host_path(platform::join_path(*own_data_folder, "settings"));
    set_window_browser_args(spec, browser_args(kShortBrowserArgs));
  } else {
    set_window_browser_args(spec, browser_args(kFullBrowserArgs));
  }
  return spec;
}

void restore_and_flash(platform::Hwnd hwnd) {
  if (platform::is_iconic(hwnd)) (void)platform::show_window_async(hwnd, platform::kSW_RESTORE);
  // With these flags the zero position and size are ignored, and the z-order changes do not
  // activate the window; that is left to the foreground call below.
  constexpr std::uint32_t kKeep = platform::kSWP_NOSIZE | platform::kSWP_NOMOVE | platform::kSWP_NOACTIVATE;
  (void)platform::set_window_pos(hwnd, platform::kHWND_TOPMOST, 0, 0, 0, 0, kKeep);
  (void)platform::set_window_pos(hwnd, platform::kHWND_NOTOPMOST, 0, 0, 0, 0, kKeep);
  if (platform::set_foreground_window(hwnd)) return;
  platform::FlashInfo flash;
  flash.hwnd = hwnd;
  flash.flags = platform::kFLASHW_ALL | platform::kFLASHW_TIMERNOFG;
  (void)platform::flash_window_ex(flash);
}

void show_settings_window(Application& app) {
  auto& host = app.host();
  (void)host.show("settings");
  (void)host.unminimize("settings");
  if (auto hwnd = host.native_handle("settings")) restore_and_flash(*hwnd);
}

// The test for a hidden window keeps a page that reports again, say after a reload, from pulling
// the window to the front. A failed visibility query also leaves it alone.
void settings_ready(Application& app) {
  auto& host = app.host();
  if (!host.has_window("settings")) return;
  if (auto visible = host.is_visible("settings"); visible && !*visible) show_settings_window(app);
}

void open_settings_window(Application& app, std::string_view tab) {
  // The result is true only for a window built just now; an open window, a failed build or
  // main-thread work that gave no result all yield false and start no timer. The tab is copied so
  // that the work owns its text.
  const bool built = on_main<bool>(app.weak_from_this(), [tab = std::string(tab)](Application& a) {
                       auto& host = a.host();
                       if (host.has_window("settings")) {
                         if (!tab.empty()) (void)emit_text_event(a, "settings-tab", tab);
                         show_settings_window(a);
                         return false;
                       }
                       const auto monitor = settings_monitor(host.monitors(), platform::get_cursor_pos());
                       const auto placement = settings_placement(
                           monitor, monitor ? read_window_geometry(settings_window_path()) : GeometryMap{});
                       auto spec = settings_window_spec(a.config().origin, tab, placement, windows_build(),
                                                        local_app_data_folder());
                       if (auto made = a.create_window(std::move(spec)); !made) {
                         log_line("settings window failed: " + made.error());
                         return false;
                       }
                       // The spec carries a logical size only, so the physical rectangle is
                       // applied to the finished window while it is still hidden. Position goes
                       // first because a move to a monitor of another scale may resize the window;
                       // the size set afterwards has the last word.
                       if (placement.rect) {
                         (void)host.set_position("settings", placement.rect->x, placement.rect->y);
                         (void)host.set_size("settings", placement.rect->width, placement.rect->height);
                       }  // else the host has centred it on the primary monitor
                       return true;
                     }).value_or(false);
  if (!built) return;
  // The page normally says it has drawn long before; a page that never does is shown anyway.
  spawn_blocking([weak = app.weak_from_this()] {
    // The wait holds only a weak handle, so it does not keep the application alive for these four
    // seconds.
    std::this_thread::sleep_for(kShowAtTheLatest);
    (void)on_main<bool>(weak, [](Application& a) {
      if (auto visible = a.host().is_visible("settings"); visible && !*visible) show_settings_window(a);
      return true;
    });
  });
}

}  // namespace velmoth
