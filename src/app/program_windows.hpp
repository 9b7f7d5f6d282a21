// The program's own windows beside the dock, the vask and the settings window
// (app/settings_window.hpp): the first-run setup window, the terminal window, and the designer,
// which is the settings window's "workshop" tab made large enough. Opening a window that exists
// shows, unminimises and raises it and hands the new request over by an event. A window that
// cannot be built is logged ("setup window failed: {}", "terminal window failed: {}") and leaves
// no window. Any thread: the window work is done on the main thread, and each opener returns
// once it is done.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app/builder.hpp"
#include "app/settings_window.hpp"
#include "platform/webview.hpp"

namespace velmoth {

// The setup window; `on_failed` runs on the caller's thread when it cannot be built.
void open_setup_window(Application& app, std::function<void()> on_failed = {});
// The terminal window, at a Claude tab when `claude`; an open one gets "term-new" true first
// when `claude`.
void open_terminal_window(Application& app, bool claude);
// The settings window at "workshop", enlarged (never shrunk) to the designer's size and centred.
void open_workshop(Application& app);

// Shows, unminimises, raises (always-on-top on and off again) and focuses the window; each
// failure is dropped. Main thread.
void bring_forward(platform::WebViewHost& host, const std::string& label);

platform::WebViewWindowSpec setup_window_spec(std::string_view origin);
platform::WebViewWindowSpec terminal_window_spec(std::string_view origin, bool claude, std::uint32_t build);

// The terminal window's icon: 256 x 256 straight RGBA, rows top down.
inline constexpr int kTerminalIconSize = 256;
const std::vector<std::uint8_t>& terminal_icon();

// The designer's size in logical pixels for a window at `scale` on `monitor`: 80 % of the
// work area, at most 1440 x 900; 1440 x 900 without a monitor.
struct LogicalSize {
  int width = 0, height = 0;
  bool operator==(const LogicalSize&) const = default;
};
LogicalSize workshop_size(const std::optional<platform::MonitorInfo>& monitor, double scale);
// Whether a window of `inner` physical pixels at `scale` is smaller than `target` by more than
// a pixel either way.
bool below_workshop_size(const platform::WindowRect& inner, double scale, LogicalSize target);

}  // namespace velmoth
