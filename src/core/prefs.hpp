// The preference switches: ten keys of config.json that native services read, held as atomic
// values in the application's core services (any thread reads them). Bar set-up loads them
// once; afterwards only set_prefs changes them, storing the keys and applying each switch's
// effect at once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <string>

#include "base/json.hpp"

namespace velmoth {

struct CoreServices;

enum class Pref : std::uint8_t {
  screenTime,
  volumeOsd,
  brightOsd,
  clipHistory,
  shotShelf,
  copyShelf,
  multiBar,
  trayAll,
  topAll,
};

// Which windows each bar's task list shows (`taskbarApps`).
enum class TaskbarApps : std::uint8_t {
  where = 0,       // the pages' default, and any value not listed here
  main_where = 1,  // "mainWhere"
  all = 2,         // "all"
};

// "all", "mainWhere", or `where` for anything else.
TaskbarApps taskbar_apps_mode(const Json& value);

class Prefs {
 public:
  // The values before set-up: all off except brightOsd.
  Prefs();

  // On/off switches; `taskbarApps` is a mode of its own.
  bool on(Pref p) const { return slot(p).load(); }
  void set(Pref p, bool on) { slot(p).store(on); }
  TaskbarApps taskbar_apps() const { return taskbar_apps_.load(); }
  void set_taskbar_apps(TaskbarApps mode) { taskbar_apps_.store(mode); }
  // When shotShelf was last turned on (ms since 1970), read by the Screenshots-folder watcher.
  std::uint64_t shot_shelf_since_ms() const { return shot_since_.load(); }

 private:
  friend void set_shot_shelf(CoreServices& services, bool on);
  static constexpr std::size_t kCount = 9;
  std::atomic<bool>& slot(Pref p) { return switches_[static_cast<std::size_t>(p)]; }
  const std::atomic<bool>& slot(Pref p) const { return switches_[static_cast<std::size_t>(p)]; }

  std::array<std::atomic<bool>, kCount> switches_;
  std::atomic<TaskbarApps> taskbar_apps_{TaskbarApps::where};
  std::atomic<std::uint64_t> shot_since_{0};
  std::atomic<bool> shot_watch_started_{false};
};

// Turns the shot shelf on or off; on remembers the time, forgets the screenshots already seen
// and starts the folder watcher once per application.
void set_shot_shelf(CoreServices& services, bool on);

// Bar set-up: reads config.json (with its repairs) and sets every switch, the defaults when
// there is no usable object. Deletes the clipboard-history folders when that switch is off,
// also by default without a configuration, but never when config.json stayed unreadable.
void load_switches_at_setup(CoreServices& services);

// The page command: stores `prefs` into config.json and applies the switches it holds.
std::expected<Json, std::string> set_prefs_command(CoreServices& services, const Json& prefs);

}  // namespace velmoth
