// The preference switches: ten keys of config.json that native services read, held as
// process-wide atomic values. Bar set-up loads them once; afterwards only set_prefs changes
// them, storing the keys and applying each switch's effect at once.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "base/json.hpp"

namespace velmoth {

enum class Pref : std::uint8_t {
  screenTime, volumeOsd, brightOsd, clipHistory, shotShelf, copyShelf, multiBar, trayAll, topAll,
};

// On/off switches; `taskbarApps` is a mode of its own.
bool pref_on(Pref p);
void set_pref(Pref p, bool on);
std::uint8_t taskbar_apps();
void set_taskbar_apps(std::uint8_t mode);
// When shotShelf was last turned on (ms since 1970), read by the Screenshots-folder watcher.
std::uint64_t shot_shelf_since_ms();

// "all" gives 2, "mainWhere" 1, anything else 0.
std::uint8_t taskbar_apps_mode(const Json& value);

// Turns the shot shelf on or off; on remembers the time, forgets the screenshots already seen
// and starts the folder watcher once per process.
void set_shot_shelf(bool on);

// Bar set-up: reads config.json (with its repairs) and sets every switch, the defaults when
// there is no usable object. Deletes the clipboard-history folders when that switch is off.
void load_switches_at_setup();

// The page command: stores `prefs` into config.json and applies the switches it holds.
std::expected<Json, std::string> set_prefs_command(const Json& prefs);

// Tests only: every switch back to its value before set-up, the watcher "not started".
void reset_prefs_for_tests();

}  // namespace velmoth
