// The settings window: the one window labelled `settings`. It is built hidden, at a size and
// place chosen for the monitor under the pointer (or remembered for that monitor in
// settings-window.json), and shown when its page says it has drawn (`settings_ready`) or, at
// the latest, 4 s after it was built. It runs in a web-view data folder of its own, and so in a
// browser process of its own with the short argument set. Opening it while it exists hands the
// tab over by the event "settings-tab" and brings it forward.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/builder.hpp"
#include "platform/webview.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

// One remembered placement: the outer top-left corner and the inner size, physical pixels.
struct WindowGeometry {
  std::int32_t x = 0, y = 0;
  std::uint32_t w = 0, h = 0;
  bool operator==(const WindowGeometry&) const = default;
};
// Monitor key to placement, keys in byte order.
using GeometryMap = std::map<std::string, WindowGeometry>;

// "{name}|{width}x{height}", the whole monitor in physical pixels.
std::string monitor_key(const platform::MonitorInfo& monitor);

// The data folder's settings-window.json.
std::string settings_window_path();
// The remembered placements of the file; empty when it is missing, unreadable, larger than
// 1 MiB, not a JSON object, or when any value is neither {"x","y","w","h"} (further members
// ignored) nor [x, y, w, h] with numbers of their types. A damaged file is left as it is.
GeometryMap read_window_geometry(std::string_view path);
GeometryMap parse_window_geometry(std::string_view text);
// Compact JSON, keys in byte order, each value {"x":..,"y":..,"w":..,"h":..}.
std::string serialise_window_geometry(const GeometryMap& map);

// Where the window opens: the first monitor whose whole rectangle holds the pointer, else the
// primary one (holding 0,0), else the first; none for an empty list.
std::optional<platform::MonitorInfo> settings_monitor(const std::vector<platform::MonitorInfo>& monitors,
                                                      std::optional<platform::Point> cursor);

struct SettingsPlacement {
  int min_width = 880;  // logical pixels
  int min_height = 600;
  // Outer position and inner size in physical pixels; none: the shell centres the window.
  std::optional<platform::WindowRect> rect;
};
// The minimum size for the monitor's work area, and the remembered placement when all of it
// lies in the work area and it is at least the minimum (less a pixel), else the default size
// centred on the work area.
SettingsPlacement settings_placement(const std::optional<platform::MonitorInfo>& monitor,
                                     const GeometryMap& remembered);

// Marks the page's root element with `data-win10` (Windows 10 builds: the page draws its own
// border).
inline constexpr std::string_view kWin10MarkerScript =
    "(()=>{const f=()=>document.documentElement.setAttribute('data-win10','');"
    "document.documentElement?f():document.addEventListener('readystatechange',f,{once:true})})()";
// Builds 1 to 21999.
bool is_win10_build(std::uint32_t build);

// The program's local application-data folder (LOCALAPPDATA joined with the bundle
// identifier), Windows form; none when LOCALAPPDATA cannot be resolved.
std::optional<std::string> local_app_data_folder();

// The window as it is built: page "settings.html#<tab>", hidden, frameless, resizable, the
// initial 1080 x 720 and the minimum of `placement`; its own data folder with the short
// argument set when `own_data_folder` is given, else the shared one with the full set.
platform::WebViewWindowSpec settings_window_spec(std::string_view origin, std::string_view tab,
                                                 const SettingsPlacement& placement, std::uint32_t build,
                                                 const std::optional<std::string>& own_data_folder);

// Opens the settings window at `tab` (empty: its default tab), or brings the open one forward
// (sending "settings-tab" to every window when a tab is given). Any thread; returns once the
// window exists (or failed: "settings window failed: {}" is logged).
void open_settings_window(Application& app, std::string_view tab);
// Shows, unminimises and raises the open settings window; each failure is dropped. Main thread.
void show_settings_window(Application& app);
// What the page's `settings_ready` does: shows the window when it exists and is hidden. Main
// thread.
void settings_ready(Application& app);

// Restores a minimised window, puts it on top of the z-order without leaving it topmost and
// makes it the foreground window; when Windows refuses that, its taskbar button flashes until
// it comes to the front.
void restore_and_flash(platform::Hwnd hwnd);

}  // namespace velmoth
