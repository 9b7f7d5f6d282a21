// The commands with which the settings, setup and dock pages open the program's own windows
// and move the program through its life: open_settings, settings_ready, open_terminal,
// open_workshop, open_setup, start_bars, setup_done, relaunch and win_build_state. They act on
// the application held by an AppCell, which the application's set-up fills; before that (and
// after the application is gone) they answer null and do nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "app/builder.hpp"
#include "base/json.hpp"
#include "core/commands_gen.hpp"

namespace velmoth {

// The application the commands act on: written once at set-up, read by any thread.
class AppCell {
 public:
  void set(const std::weak_ptr<Application>& app);
  std::shared_ptr<Application> get() const;

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<Application> app_;
};

void install_life_cycle_commands(CommandHandlers& h, std::shared_ptr<AppCell> app);

// The newest Windows build the program was tested on.
inline constexpr std::uint32_t kNewestTestedBuild = 26300;
// {"build", "newest", "untested" (a known build other than the tested one), "win10" (1 to 21999)}.
Json win_build_state(std::uint32_t build);

}  // namespace velmoth
