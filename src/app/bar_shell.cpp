#include "app/bar_shell.hpp"

#include <optional>
#include <utility>

#include "app/on_main.hpp"
#include "core/runtime.hpp"

namespace velmoth {
namespace {

class AppBarShell final : public BarShell {
 public:
  explicit AppBarShell(std::weak_ptr<Application> app) : app_(std::move(app)) {}

  std::expected<platform::Hwnd, std::string> native_handle(const std::string& label) override {
    auto handle = on_main<std::expected<std::int64_t, std::string>>(
        app_, [&label](Application& app) { return app.host().native_handle(label); });
    if (!handle) return std::unexpected(std::string(kEnding));
    if (!*handle) return std::unexpected(handle->error());
    return static_cast<platform::Hwnd>(**handle);
  }

  std::optional<double> scale_factor(const std::string& label) override {
    auto scale = on_main<std::optional<double>>(app_, [&label](Application& app) -> std::optional<double> {
      auto s = app.host().scale_factor(label);
      if (!s) return std::nullopt;
      return *s;
    });
    return scale ? *scale : std::nullopt;
  }

  std::expected<void, WindowBuildError> build_extra_window(const ExtraWindowSpec& spec) override {
    // An application that is ending (or gone) is not ready for a window; the sync tries again
    // at the next monitor check, and an exit ends that too.
    auto made = on_main<std::expected<void, WindowBuildError>>(
        app_, [&spec](Application& app) -> std::expected<void, WindowBuildError> {
          if (app.loop().quitting()) return std::unexpected(WindowBuildError{true, std::string(kEnding)});
          auto window = app.create_window(extra_window_webview_spec(app.config(), spec));
          if (!window) return std::unexpected(WindowBuildError{false, window.error()});
          return {};
        });
    if (!made) return std::unexpected(WindowBuildError{true, std::string(kEnding)});
    return *made;
  }

  bool close_window(const std::string& label) override {
    // Destroyed without a close request: a close request on a dock or vask window ends the
    // program, and this window is only going away with its monitor.
    auto closed =
        on_main<bool>(app_, [&label](Application& app) { return app.host().destroy(label).has_value(); });
    return closed.value_or(false);
  }

  void spawn(std::function<void()> work) override { spawn_task(std::move(work)); }

 private:
  static constexpr std::string_view kEnding = "the application is ending";
  std::weak_ptr<Application> app_;
};

}  // namespace

std::shared_ptr<BarShell> make_bar_shell(Application& app) {
  return std::make_shared<AppBarShell>(app.weak_from_this());
}

platform::WebViewWindowSpec extra_window_webview_spec(const AppConfig& config, const ExtraWindowSpec& spec) {
  auto window = declared_window_spec(
      config, DeclaredWindow{spec.label, spec.page, spec.title, spec.width, spec.height});
  window.visible = false;
  window.focused = false;
  return window;
}

}  // namespace velmoth
