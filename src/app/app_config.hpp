// The application's fixed configuration: identity, the declared windows, the origin the
// pages are served from and what the web-view shell lets each window do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/webview.hpp"

namespace velmoth {

inline constexpr std::string_view kBundleIdentifier = "studio.quorl.velmoth";
inline constexpr std::string_view kPackageName = "velmoth";
inline constexpr std::string_view kAppDescription = "Larkspan: an expandable taskbar for Windows";
// Every page of the program is served from this one origin, out of the embedded pages.
inline constexpr std::string_view kPageOrigin = "https://velmoth.localhost";
inline constexpr int kDevServerPort = 1430;

struct DeclaredWindow {
  std::string label;
  std::string page;  // path under the origin, "index.html"
  std::string title;
  int width = 0;
  int height = 0;
};

struct AppConfig {
  std::string identifier{kBundleIdentifier};
  std::string package_name{kPackageName};
  std::string description{kAppDescription};
  std::string version;
  std::string origin{kPageOrigin};
  std::vector<DeclaredWindow> windows;
  std::string declared_browser_args;
  std::string content_security_policy;
  std::string updater_public_key;
};

// The program's configuration (the declared `bar` and `top` windows, the full argument set).
AppConfig make_app_config();

// The program's version ("0.1.0").
std::string program_version();

// The address of a page of ours: "<origin>/<path>".
std::string page_url(std::string_view origin, std::string_view path);

// The web-view window of a declared window: page, title, size, the dock and vask attributes
// (transparent, frameless, always on top, no taskbar button) and the given browser arguments.
platform::WebViewWindowSpec declared_window_spec(const AppConfig& config, const DeclaredWindow& window);

// Whether the shell's own commands (window, event and web-view operations) are granted to a
// window: `bar`, `bar-*`, `top`, `top-*`, `preview`, `settings`, `setup` by the first grant,
// `settings`, `terminal` by the second.
bool shell_commands_granted(std::string_view label);

}  // namespace velmoth
