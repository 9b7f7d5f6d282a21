// The power commands of the dock's extra tiles and start menu: the energy saver's state, the
// battery's charge and time left, shutting down, restarting or signing out through
// shutdown.exe, the touch screen's contact points, the touch keyboard, and the Copilot app.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "platform/process.hpp"

namespace velmoth {

// Whether the battery saver is on; none without a battery, with an unknown charge, or when
// the power status cannot be read.
std::optional<bool> energy_saver();

struct PowerState {
  int percent = 0;
  bool charging = false;
  std::optional<std::uint32_t> secs;  // time left; none while charging or unknown
  friend bool operator==(const PowerState&, const PowerState&) = default;
};
// None without a battery or with an unknown charge.
std::optional<PowerState> power_state();
// {"percent","charging","secs"}, or null.
Json power_state_json(const std::optional<PowerState>& state);

// The arguments of shutdown.exe for "shutdown", "restart" and "signout" (exact words); none for
// any other word.
std::optional<std::vector<std::string>> power_action_args(const std::string& action);
// Starts System32's shutdown.exe for the action without waiting for it. Nothing is started for
// an unknown action (the answer is then an empty error). When the program cannot be started
// the line "power <action>: <reason>" is logged and the reason answered.
std::expected<platform::Process, std::string> start_power_action(const std::string& action);

// The touch screen's contact points; 0 without touch.
std::uint32_t touch_count();

// One toggle of the touch keyboard through its host, with the desktop window; false when the
// host cannot be created (it does not run) or the toggle fails. A job for the STA worker.
bool touch_keyboard_toggle();
// The touch-keyboard program: `common` (CommonProgramFiles; "C:\Program Files\Common Files"
// when none) and "\microsoft shared\ink\TabTip.exe".
std::string touch_keyboard_program(const std::optional<std::string>& common);
// Shows or hides the touch keyboard: a toggle job on the STA worker; when it fails, TabTip.exe
// is opened through the shell (a failure to open it is ignored) and the toggle tried again up
// to 15 times, 100 ms apart. A job the worker refuses or drops counts as a failed try. False
// after the last try. Blocks for up to 1.5 s: run it on the blocking pool, never on the worker.
bool touch_keyboard();

// The shell path of the installed Copilot app ("shell:AppsFolder\" and its app id; the Copilot
// app first, then the Microsoft 365 hub), none when neither resolves. A job for the STA worker.
std::optional<std::string> copilot_app_path();

}  // namespace velmoth
