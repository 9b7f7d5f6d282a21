#include "app/life_cycle_commands.hpp"

#include <utility>

#include "app/bar_setup.hpp"
#include "app/hand_over.hpp"
#include "app/program_windows.hpp"
#include "app/settings_window.hpp"
#include "core/windows_build.hpp"

namespace velmoth {

void AppCell::set(const std::weak_ptr<Application>& app) {
  std::lock_guard lock(mutex_);
  app_ = app;
}

std::shared_ptr<Application> AppCell::get() const {
  std::lock_guard lock(mutex_);
  return app_.lock();
}

Json win_build_state(std::uint32_t build) {
  return Json{{"build", build},
              {"newest", kNewestTestedBuild},
              {"untested", build != 0 && build != kNewestTestedBuild},
              {"win10", is_win10_build(build)}};
}

void install_life_cycle_commands(CommandHandlers& h, std::shared_ptr<AppCell> cell) {
  // Runs `act` on the application when there is one; every command answers null.
  auto with_app = [cell](auto act) -> Outcome {
    if (auto app = cell->get()) act(*app);
    return Answer(Json(nullptr));
  };
  h.settings_ready = [with_app](Call&, SettingsReadyArgs&) {
    return with_app([](Application& app) { settings_ready(app); });
  };
  h.open_settings = [with_app](Call&, OpenSettingsArgs& a) {
    return with_app([&a](Application& app) { open_settings_window(app, a.tab.value_or("")); });
  };
  h.open_terminal = [with_app](Call&, OpenTerminalArgs& a) {
    return with_app([&a](Application& app) { open_terminal_window(app, a.claude.value_or(false)); });
  };
  h.open_workshop = [with_app](Call&, OpenWorkshopArgs&) {
    return with_app([](Application& app) { open_workshop(app); });
  };
  h.open_setup = [with_app](Call&, OpenSetupArgs&) {
    return with_app([](Application& app) { open_setup_window(app, [&app] { build_bars(app); }); });
  };
  h.start_bars = [with_app](Call&, StartBarsArgs&) {
    return with_app([](Application& app) { build_bars(app); });  // once per process
  };
  // The setup page calls this when its last step ends. Nothing to do: there is no first-run
  // marker to delete, as a start is a first run only while the data folder holds no store yet.
  h.setup_done = [](Call&, SetupDoneArgs&) -> Outcome { return Answer(Json(nullptr)); };
  h.relaunch = [with_app](Call&, RelaunchArgs&) {
    return with_app([](Application& app) { (void)relaunch_self(app); });
  };
  h.win_build_state = [](Call&, WinBuildStateArgs&) -> Outcome {
    return Answer(win_build_state(windows_build()));
  };
}

}  // namespace velmoth
