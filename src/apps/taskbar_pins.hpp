// The apps the user pinned to Windows' taskbar and the watchers of the shortcut folders. The
// pinned-taskbar folder holds one shortcut per pinned app: `taskbar_pins` reads it into App
// entries (on the STA worker); a watcher tells the dock (`taskbar-pins` to `bar`) when it
// changed, and three more wake the shortcut AppID scan when a Start-menu folder or the pinned
// folder changed. Every watcher waits for 400 ms without a change before it tells anyone, so a
// burst of file operations costs one wake-up.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/wake_channel.hpp"
#include "base/json.hpp"
#include "core/commands_gen.hpp"
#include "core/shortcuts.hpp"

namespace velmoth {

inline constexpr std::string_view kStartMenuPrograms = "Microsoft\\Windows\\Start Menu\\Programs";
inline constexpr std::string_view kPinnedTaskbar =
    "Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar";
inline constexpr std::chrono::milliseconds kWatchQuiet{400};

// The App entry as the pages read it: name, path, exe, aumid, kind, and args only when set.
Json app_entry_json(const AppEntry& entry);

// The variable's value joined with `relative`. An unset or empty variable gives none and a log
// line, never a path relative to the working folder.
std::optional<std::string> env_folder_join(std::string_view variable, std::string_view relative);

// %ProgramData% and %APPDATA% Start-menu programs, then the pinned-taskbar folder, each only
// when its variable is set.
std::vector<std::string> shortcut_folders();
std::optional<std::string> pinned_taskbar_folder();

// Appends the path of every ".lnk" file (any case) in `folder`, in listing order; with
// `descend` the same for each sub-folder where it is met (depth first). A folder reached twice
// through links, or deeper than kMaxShortcutDepth below `folder`, is not read again.
inline constexpr int kMaxShortcutDepth = 32;
void collect_shortcuts(const std::string& folder, bool descend, std::vector<std::string>& out);

// The pinned apps, one App entry per shortcut directly in the pinned-taskbar folder; none when
// the folder cannot be listed. Needs COM on the calling thread (the STA worker).
std::optional<std::vector<AppEntry>> read_taskbar_pins();

// The body of a watcher thread: creates the folder, waits for name changes (`subtree`: below it
// too, files and folders; else files directly in it) and calls `quiet` once after each burst.
// Ends when the handle fails, or at once (logging "watch: cannot watch {folder}") when the
// folder cannot be watched.
// `armed` runs once the folder is watched (tests wait for it).
void watch_folder_loop(const std::string& folder, bool subtree, const std::function<void()>& quiet,
                       std::chrono::milliseconds quiet_period = kWatchQuiet,
                       const std::function<void()>& armed = {});
// A Start-menu or pinned folder: each burst sends one wake-up.
void watch_folder(const std::string& folder, WakeSender wake);
// The pinned folder for the dock: each burst calls `changed` (the program emits `taskbar-pins`
// to `bar`).
void watch_pins_folder(const std::string& folder, const std::function<void()>& changed);

// `taskbar_pins`: the pinned entries, or the error "taskbar read failed".
void install_pin_commands(CommandHandlers& h);

}  // namespace velmoth
