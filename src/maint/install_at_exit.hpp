// Installing a verified update at exit: the last step of the exit sequence writes the pending
// installer to a new private folder in TEMP ("VelMoth-update-<16 hex>\VelMoth-setup.exe"),
// reads it back through a handle nobody can change it under, compares its SHA-256 with the
// verified bytes and starts that very file with "/P" "/UPDATE". The version is recorded first
// in update-attempt, so the next start can tell an installer that did not take.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace velmoth {

// What the exit knows when the installer step runs.
struct InstallerExit {
  bool shutting_down = false;  // Windows is shutting down
  bool relaunching = false;    // the program restarts itself
  bool user_quit = false;      // the quit command or a second launch's quit verb
  std::string temp;            // the TEMP folder
  std::function<void()> stop_guard;
  // Tests only: runs between reading the written installer back and starting it.
  std::function<void(const std::string& path)> before_start;
};

// Nothing while shutting down or relaunching, nor unless the user quit or asked for "Restart to
// update", nor without a pending update. Otherwise, under the updater state lock: records the
// version in update-attempt (a failure is logged, "update: could not keep install attempt:
// ..."), stops the guard and starts the installer; a failure logs "update: installer not
// started: {why}" and leaves the state "error" / "install failed".
void launch_pending_installer(const InstallerExit& exit);

// "VelMoth-update-" and 16 lower-case hexadecimal digits: a hash, keyed at random once per
// process, of the time and the process id.
std::string installer_folder_name();

// Writes `installer` as `temp`\<installer_folder_name()>\VelMoth-setup.exe, reads it back,
// compares hashes ("installer changed on disk") and starts it with "/P" "/UPDATE". `before_start`
// runs between the read and the start (tests change the file there). The error is the system's
// text or "installer changed on disk".
std::expected<void, std::string> start_installer(
    std::string_view temp, std::string_view installer,
    const std::function<void(const std::string& path)>& before_start = {});

}  // namespace velmoth
