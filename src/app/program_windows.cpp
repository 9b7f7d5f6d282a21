/*
 * Describes, opens and raises the setup, terminal and workshop windows, and draws the terminal's
 * icon in memory. Setup and terminal are looked up by label on the main thread, then raised if
 * present or made if not. The workshop is opened through the settings window, which is then
 * enlarged if it is too small for its monitor. Sizes are compared in page pixels, so screen pixels
 * are divided by the scale first and multiplied by it again when the window is set.
 */
#include "app/program_windows.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/app_config.hpp"
#include "app/browser_args.hpp"
#include "app/on_main.hpp"
#include "app/settings_window.hpp"
#include "core/events.hpp"
#include "core/log.hpp"
#include "core/windows_build.hpp"

namespace velmoth {
namespace {

// A rounded dark tile with a green prompt chevron and a light cursor bar.
std::vector<std::uint8_t> draw_terminal_icon() {
  constexpr int n = kTerminalIconSize;
  // Four bytes a pixel, all zero at first, so whatever is not drawn stays transparent.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(n) * n * 4, 0);
  // Does not check bounds: the fixed coordinates below need an icon at least 196 pixels wide.
  auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto* p = &px[(static_cast<std::size_t>(y) * n + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  };
  constexpr int margin = 16, radius = 40;
  for (int y = margin; y < n - margin; ++y) {
    for (int x = margin; x < n - margin; ++x) {
      // (cx, cy) is the nearest point of the inner square whose corners are the arc centres. Pixel
      // (16, 16) gets (56, 56), and 1600 + 1600 exceeds 1600, so the corner stays empty; (16, 128)
      // gets (56, 128), and 1600 + 0 is painted.
      const int cx = std::clamp(x, margin + radius, n - margin - radius - 1);
      const int cy = std::clamp(y, margin + radius, n - margin - radius - 1);
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) put(x, y, 0x1f, 0x23, 0x2b);
    }
  }
  // ">": two strokes 14 px thick meeting at (120, 128).
  for (int y = 72; y <= 184; ++y) {
    const int tip = 120 - std::abs(y - 128);
    for (int x = tip - 48; x < tip - 34; ++x) put(x, y, 0x5f, 0xd0, 0x7a);
  }
  for (int y = 168; y < 184; ++y)
    for (int x = 132; x < 196; ++x) put(x, y, 0xe6, 0xe9, 0xee);
  return px;
}

}  // namespace

// Setting and at once clearing "always on top" lifts the window above the others without pinning
// it there. A step that fails does not stop the next ones.
void bring_forward(platform::WebViewHost& host, const std::string& label) {
  (void)host.show(label);
  (void)host.unminimize(label);
  (void)host.set_always_on_top(label, true);
  (void)host.set_always_on_top(label, false);
  (void)host.focus(label);
}

const std::vector<std::uint8_t>& terminal_icon() {
  static const std::vector<std::uint8_t> icon = draw_terminal_icon();
  return icon;
}

platform::WebViewWindowSpec setup_window_spec(std::string_view origin) {
  platform::WebViewWindowSpec spec;
  spec.label = "setup";
  spec.url = page_url(origin, "setup.html#");
  spec.title = "Larkspan setup";
  spec.width = 560;
  spec.height = 640;
  spec.resizable = false;
  spec.frameless = false;  // Windows' own title bar
  set_window_browser_args(spec, browser_args(kFullBrowserArgs));
  return spec;
}

platform::WebViewWindowSpec terminal_window_spec(std::string_view origin, bool claude, std::uint32_t build) {
  platform::WebViewWindowSpec spec;
  spec.label = "terminal";
  spec.url = page_url(origin, claude ? "terminal.html#claude" : "terminal.html#");
  spec.title = "Larkspan Terminal";
  spec.width = 1120;
  spec.height = 720;
  spec.min_width = 480;
  spec.min_height = 320;
  spec.resizable = true;
  spec.frameless = true;
  if (is_win10_build(build)) spec.init_script = std::string(kWin10MarkerScript);
  // Made once and shared by every terminal spec, so a later opening copies no pixels.
  static const auto pixels = std::make_shared<const std::vector<std::uint8_t>>(terminal_icon());
  spec.icon = platform::WindowIcon{kTerminalIconSize, kTerminalIconSize, pixels};
  set_window_browser_args(spec, browser_args(kFullBrowserArgs));
  return spec;
}

// Takes 80 % of the work area in page pixels, at most 1440 x 900. A work area of 1920 x 1032 at
// scale 1.5 is 1280 x 688 page pixels and gives 1024 x 550. Without a monitor the upper limit is
// the answer, and a scale of zero or less counts as 1.
LogicalSize workshop_size(const std::optional<platform::MonitorInfo>& monitor, double scale) {
  if (!monitor) return {1440, 900};
  const double s = scale > 0 ? scale : 1.0;
  return {static_cast<int>(std::min(std::round(monitor->work_width / s * 0.8), 1440.0)),
          static_cast<int>(std::min(std::round(monitor->work_height / s * 0.8), 900.0))};
}

// One page pixel of slack absorbs rounding: for a target width of 1024, 1023 is enough and 1022 is
// not. Falling short in one direction suffices.
bool below_workshop_size(const platform::WindowRect& inner, double scale, LogicalSize target) {
  const double s = scale > 0 ? scale : 1.0;
  return inner.width / s < target.width - 1 || inner.height / s < target.height - 1;
}

void open_setup_window(Application& app, std::function<void()> on_failed) {
  const bool failed = on_main<bool>(app.weak_from_this(), [](Application& a) {
                        if (a.host().has_window("setup")) {
                          bring_forward(a.host(), "setup");
                          return false;
                        }
                        if (auto made = a.create_window(setup_window_spec(a.config().origin)); !made) {
                          log_line("setup window failed: " + made.error());
                          return true;
                        }
                        bring_forward(a.host(), "setup");
                        return false;
                      }).value_or(false);
  // Runs on the calling thread after the main-thread work is over. An application that is already
  // gone counts as not failed, so the callback stays silent then.
  if (failed && on_failed) on_failed();
}

void open_terminal_window(Application& app, bool claude) {
  (void)on_main<bool>(app.weak_from_this(), [claude](Application& a) {
    if (a.host().has_window("terminal")) {
      // A window that is already open learns of the request by this event; a new one gets it
      // through its address.
      if (claude) (void)emit_event(a, "term-new", Json(true));
      bring_forward(a.host(), "terminal");
      return true;
    }
    if (auto made = a.create_window(terminal_window_spec(a.config().origin, claude, windows_build()));
        !made) {
      log_line("terminal window failed: " + made.error());
      return false;
    }
    bring_forward(a.host(), "terminal");
    return true;
  });
}

void open_workshop(Application& app) {
  open_settings_window(app, "workshop");
  (void)on_main<bool>(app.weak_from_this(), [](Application& a) {
    auto& host = a.host();
    if (!host.has_window("settings")) return false;
    const double s = host.scale_factor("settings").value_or(1.0);
    auto monitor = host.current_monitor("settings");
    const LogicalSize target = workshop_size(monitor ? std::optional(*monitor) : std::nullopt, s);
    auto inner = host.inner_rect("settings");
    // A window that is already large enough keeps both its size and its place.
    if (!inner || !below_workshop_size(*inner, s, target)) return false;
    const auto w = static_cast<unsigned>(std::lround(target.width * s));
    const auto h = static_cast<unsigned>(std::lround(target.height * s));
    (void)host.set_size("settings", w, h);
    if (monitor) {
      const auto half = [](int start, unsigned room, unsigned size) {
        // Centres the window: 1536 in a room of 1920 starts 192 in. One larger than the room
        // starts at the room's edge, and the test keeps the unsigned subtraction from wrapping.
        return start + (room > size ? static_cast<int>((room - size) / 2) : 0);
      };
      (void)host.set_position("settings", half(monitor->work_x, monitor->work_width, w),
                              half(monitor->work_y, monitor->work_height, h));
    }
    return true;
  });
}

}  // namespace velmoth
