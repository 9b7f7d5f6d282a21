// Start at sign-in: the scheduled task "Larkspan" that starts the program when the user signs in
// (made and deleted through schtasks.exe, for the current user without elevation), its fall-back
// Run value, the pages' commands `autostart` and `set_autostart`, and the repairs run once after
// every start: entries under former names, a task made for another copy of the executable, and
// the entry checks of other subsystems.
//
// Nothing here takes a lock: a repair and a page's set_autostart may overlap, and both end with
// the same task. Every call waits for the schtasks runs it makes.
//
// The functions that act for "the running executable" read its path with platform's
// own_exe_path; each has a twin that takes the path, which is what they run (and what tests
// give another path).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands_gen.hpp"

namespace velmoth {

// The task's name; "Brisleaf" and "Velmoth" are tasks of former installs.
inline constexpr std::string_view kAutostartTask = "Larkspan";
// REG_BINARY under HKEY_CURRENT_USER\kAppRegKey: the UTF-8 text of the executable path the task
// was last made for.
inline constexpr std::string_view kAppRegKey = "Software\\VelMoth";
inline constexpr std::string_view kAutostartExeValue = "autostart_exe";
// The notice code raised while set_autostart cannot reach the state asked for.
inline constexpr std::string_view kAutostartNotice = "autostart";
inline constexpr std::string_view kAutostartFailedText = "Could not change start at sign-in.";

// The repair messages of autostart_heal.
inline constexpr std::string_view kRunValueMovedMessage =
    "start at sign-in: the Run value moved to the scheduled task";
inline constexpr std::string_view kRenamedTaskMovedMessage =
    "start at sign-in: the task from before the rename moved to the Larkspan task";
inline constexpr std::string_view kTaskRepointedMessage =
    "start at sign-in: the scheduled task points at this exe";

// Runs "schtasks.exe" (System32 before PATH) with `args`, without a console window, its output
// and error output read and dropped. True when it ran and ended with exit code 0.
bool run_schtasks(const std::vector<std::string>& args);

// Whether start at sign-in is set up: `schtasks /Query /TN Larkspan` succeeds, or the string
// value "Larkspan" exists under the current user's Run key.
bool autostart_registered();

// Whether a file "uninstall.exe" exists in the folder of `exe_path` (Windows form): only an
// installed copy repairs start at sign-in.
bool has_uninstaller(std::string_view exe_path);

// Creates (on) or removes (off) the task and the Run values. On: deletes the former tasks, writes
// the definition to "velmoth-task-<pid>.xml" in the user's temporary folder, registers it and
// deletes the file; when that worked, records autostart_exe and deletes the Run values
// "Larkspan", "Tovik", "Velmoth" and "Brisleaf"; otherwise (or when the file cannot be written)
// sets the Run value "Larkspan" to the quoted path instead. Off: deletes the task and the four Run
// values. Reports nothing: success shows only in autostart_registered.
void autostart_set(bool on);
void autostart_set(bool on, std::string_view exe_path);

// The start-at-sign-in repair of an installed copy: moves a former task or an old Run value to
// the task, or makes the task again when it was made for another executable. Answers the repair
// message (one of the k...Message texts above), or nothing when nothing was changed.
std::optional<std::string> autostart_heal();
// `exe_path` empty: the path could not be read, and nothing is done.
std::optional<std::string> autostart_heal(std::string_view exe_path);

// The task definition, as text: the user and the executable's path escaped for XML (both
// UserId elements, Command, and WorkingDirectory: the escaped path's folder). Lines end in "\n".
std::string task_definition(std::string_view user, std::string_view exe_path);
// "&" to "&amp;" first, then "<", ">" and "\"" to their entities; apostrophes stay.
std::string escape_task_xml(std::string_view text);
// The task's user: "USERDOMAIN\USERNAME", or USERNAME alone when USERDOMAIN is unset or empty
// (empty when USERNAME is unset too).
std::string task_user();
// The bytes of the definition file: UTF-16 little-endian after the byte-order mark FF FE.
std::string utf16le_with_bom(std::string_view text);

// The bodies of the two repair threads the setup sequence starts after the bar set-up:
// velmoth-heal-startup runs heal_startup (autostart_heal, its message logged), then
// velmoth-heal-entries runs heal_entries (each entry check in order, each message logged).
void heal_startup();
void heal_entries();
// approvals_heal (agents) for this executable when it is an installed copy (uninstall.exe beside
// it), on the user's agent files; nothing otherwise.
std::vector<std::string> installed_approvals_heal();
// The messages of the entry checks, run in their order.
std::vector<std::string> entry_check_messages();

// Fills the handler slots of `autostart` (asynchronous: a JSON boolean, autostart_registered)
// and `set_autostart` {on} (on the main thread: autostart_set, then autostart_registered; the
// notice "autostart" cleared and the answer given when it equals `on`, else the notice raised
// and the error kAutostartFailedText).
void install_autostart_commands(CommandHandlers& h);

}  // namespace velmoth
