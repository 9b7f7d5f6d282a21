/*
 * Gathers the application's fixed settings and turns each declared window into the spec its web
 * view is created from. make_app_config's result feeds declared_window_spec, which joins the page
 * to the origin and adds the flags shared by these windows.
 */
#include "app/app_config.hpp"

#include <array>

#include "app/browser_args.hpp"
#include "app/page_bundle.hpp"
#include "maint/updater.hpp"

namespace velmoth {

AppConfig make_app_config() {
  AppConfig c;
  c.version = program_version();
  c.updater_public_key = configured_update_key();
  c.windows = {{"bar", "index.html", "Velmoth", 400, 70}, {"top", "top.html", "Velmoth top", 600, 44}};
  c.declared_browser_args = std::string(kFullBrowserArgs);
  c.content_security_policy = std::string(page_content_security_policy());
  return c;
}

std::string program_version() { return VELMOTH_VERSION; }

// Adds a slash only when the path lacks one, so "index.html" and "/index.html" give the same
// address. The origin must come without a closing slash, or it would be doubled.
std::string page_url(std::string_view origin, std::string_view path) {
  std::string url(origin);
  if (!path.starts_with('/')) url.push_back('/');
  url += path;
  return url;
}

platform::WebViewWindowSpec declared_window_spec(const AppConfig& config, const DeclaredWindow& window) {
  platform::WebViewWindowSpec spec;
  spec.label = window.label;
  spec.url = page_url(config.origin, window.page);
  spec.title = window.title;
  spec.width = window.width;
  spec.height = window.height;
  spec.transparent = true;
  spec.frameless = true;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.resizable = false;
  spec.focused = false;
  set_window_browser_args(spec, browser_args(config.declared_browser_args));
  return spec;
}

// Labels match exactly or by a prefix with its hyphen: "bar-2" is granted, "bar2" is not.
bool shell_commands_granted(std::string_view label) {
  constexpr std::array<std::string_view, 5> first = {"bar", "top", "preview", "settings", "setup"};
  constexpr std::array<std::string_view, 2> second = {"settings", "terminal"};
  for (auto l : first)
    if (l == label) return true;
  for (auto l : second)
    if (l == label) return true;
  return label.starts_with("bar-") || label.starts_with("top-");
}

}  // namespace velmoth
