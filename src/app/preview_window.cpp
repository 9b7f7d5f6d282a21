/*
 * Connects the window previews to the application by filling the hooks of their shell. Hooks that
 * ask about windows go through on_main, which runs them on the main thread and waits, so they work
 * from other threads and answer empty once the application is gone. The preview window is made on
 * the first request and found again by its label afterwards. The full-screen flag is read straight
 * from the bars, whose full-screen notice also hides the preview.
 */
#include "app/preview_window.hpp"

#include "app/app_config.hpp"
#include "app/on_main.hpp"
#include "core/core_services.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

constexpr const char* kLabel = "preview";

// WS_EX_LAYERED | WS_EX_TRANSPARENT: the pointer goes through the window until the page's hit
// region (the card) takes it.
void set_click_through(platform::Hwnd h) {
  // The two bits are added to the styles already set; writing them alone would drop the rest.
  const auto old = static_cast<std::uint32_t>(platform::get_window_long(h, platform::kGWL_EXSTYLE));
  (void)platform::set_window_long(h, platform::kGWL_EXSTYLE,
                                  old | platform::kWS_EX_LAYERED | platform::kWS_EX_TRANSPARENT);
}

std::optional<platform::Hwnd> handle_of(Application& app, const std::string& label) {
  auto h = app.host().native_handle(label);
  if (!h) return std::nullopt;
  return static_cast<platform::Hwnd>(*h);
}

}  // namespace

platform::WebViewWindowSpec preview_window_spec(const AppConfig& config) {
  auto spec =
      declared_window_spec(config, DeclaredWindow{kLabel, "preview.html", "Velmoth preview", 556, 476});
  spec.visible = false;
  spec.focused = false;
  return spec;
}

void connect_previews(Application& app, Previews& previews, std::shared_ptr<Bars> bars) {
  std::weak_ptr<Application> weak = app.weak_from_this();
  PreviewShell& shell = previews.shell();
  shell.window_handle = [weak](const std::string& label) {
    // Capturing the label by reference holds because on_main returns only after the work has run
    // or been dropped. Its answer is an optional around an optional, and value_or folds
    // "application gone" and "no such window" into one empty result.
    return on_main<std::optional<platform::Hwnd>>(weak,
                                                  [&label](Application& a) { return handle_of(a, label); })
        .value_or(std::nullopt);
  };
  shell.scale_factor = [weak](const std::string& label) {
    return on_main<std::optional<double>>(weak,
                                          [&label](Application& a) -> std::optional<double> {
                                            auto s = a.host().scale_factor(label);
                                            if (!s) return std::nullopt;
                                            return *s;
                                          })
        .value_or(std::nullopt);
  };
  shell.make_window = [weak]() -> std::expected<platform::Hwnd, std::string> {
    auto made = on_main<std::expected<platform::Hwnd, std::string>>(
        weak, [](Application& a) -> std::expected<platform::Hwnd, std::string> {
          // The check and the making run in one piece on the main thread, so two requests at once
          // cannot both make the window.
          if (!a.host().has_window(kLabel)) {
            // An existing window is still answered while the loop is quitting; only making a new
            // one is refused.
            if (a.loop().quitting()) return std::unexpected(std::string("the application is ending"));
            if (auto built = a.create_window(preview_window_spec(a.config())); !built)
              return std::unexpected(built.error());
            if (auto h = handle_of(a, kLabel)) set_click_through(*h);
          }
          auto h = a.host().native_handle(kLabel);
          if (!h) return std::unexpected(h.error());
          return static_cast<platform::Hwnd>(*h);
        });
    // Empty here means the work never ran to an answer; a failure to make the window travels
    // inside `made`.
    if (!made) return std::unexpected(std::string("the application is ending"));
    return *made;
  };
  shell.window = [weak]() {
    return on_main<std::optional<platform::Hwnd>>(weak,
                                                  [](Application& a) -> std::optional<platform::Hwnd> {
                                                    if (!a.host().has_window(kLabel)) return std::nullopt;
                                                    return handle_of(a, kLabel);
                                                  })
        .value_or(std::nullopt);
  };
  // The caller waits until the work has run or been dropped. The bool carries no meaning: on_main
  // needs some value to bring back.
  shell.on_main = [weak](std::function<void()> work) {
    (void)on_main<bool>(weak, [&work](Application&) {
      work();
      return true;
    });
  };
  shell.emit = [weak](std::string_view name, const Json& payload) {
    if (auto a = weak.lock()) a->services().events.emit_to(kLabel, name, payload);
  };
  shell.full_screen = [bars] { return bars && bars->full_screen.load(); };
  // A full-screen app in front hides a shown preview at once.
  if (bars) bars->neighbours.full_screen_began = [&previews] { previews.hide(true); };
}

}  // namespace velmoth
