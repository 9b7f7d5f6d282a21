#include "app/program_windows.hpp"

#include "app/app_config.hpp"
#include "app/browser_args.hpp"
#include "core/events.hpp"
#include "core/log.hpp"

namespace velmoth {
namespace {

// Brings an open window to the front; false when there is none. Failures are ignored.
bool raise_existing(Application& app, const std::string& label) {
  auto& host = app.host();
  if (!host.has_window(label)) return false;
  (void)host.show(label);
  (void)host.unminimize(label);
  (void)host.focus(label);
  return true;
}

platform::WebViewWindowSpec program_window(const Application& app, std::string label, std::string page,
                                           std::string title, int width, int height) {
  platform::WebViewWindowSpec spec;
  spec.label = std::move(label);
  spec.url = page_url(app.config().origin, page);
  spec.title = std::move(title);
  spec.width = width;
  spec.height = height;
  spec.frameless = true;
  set_window_browser_args(spec, browser_args(kFullBrowserArgs));
  return spec;
}

}  // namespace

void open_settings_window(Application& app, std::string_view tab) {
  app.run_on_main([&app, tab = std::string(tab)] {
    if (raise_existing(app, "settings")) {
      if (!tab.empty()) (void)emit_text_to_window(app, "settings", "settings-tab", tab);
      return;
    }
    auto spec = program_window(app, "settings", tab.empty() ? "settings.html" : "settings.html#" + tab,
                               "Larkspan Settings", 980, 680);
    if (auto made = app.create_window(std::move(spec)); !made)
      log_line("settings window failed: " + made.error());
  });
}

void open_setup_window(Application& app, std::function<void()> on_failed) {
  app.run_on_main([&app, on_failed = std::move(on_failed)] {
    if (raise_existing(app, "setup")) return;
    auto spec = program_window(app, "setup", "setup.html", "Larkspan setup", 880, 620);
    if (auto made = app.create_window(std::move(spec)); !made) {
      log_line("setup window failed: " + made.error());
      if (on_failed) on_failed();
    }
  });
}

}  // namespace velmoth
