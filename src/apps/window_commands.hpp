// The commands with which the dock, the vask and the preview page act on other programs'
// windows and start programs: bring a window to the front or minimise it (`activate`), close it,
// send it a system command, read its window menu, give the keyboard back to the window that had
// it (`kb_return`), end tasks, start a program (also elevated, or with a file) and show a file
// in its folder. Every command answers at once; the pages ask for a fresh window list later.
//
// All of them but `open_location` run on the main thread. The active window and the return
// window they read and write are the process-wide handles of apps/window_state.hpp. `launch`
// opens the program's own terminal and settings windows through ServiceHooks::shell
// (`open_terminal`, `open_settings`), which the application fills; while a hook is empty the
// address is accepted and nothing opens.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "core/commands_gen.hpp"
#include "core/service_hooks.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

void install_window_commands(CommandHandlers& h);

// An iconic window is restored and brought to the front; the active window is minimised (and
// the active window becomes 0); any other is brought to the front and becomes the active one.
// Clears the return window first.
void activate(platform::Hwnd hwnd);
// Posts WM_CLOSE; a failure is ignored.
void close_window(platform::Hwnd hwnd);
// Posts WM_SYSCOMMAND `cmd` to an existing window, bringing it to the front first for a move or
// a size. Clears the return window first.
void sys_command(platform::Hwnd hwnd, std::uint32_t cmd);
// The window-menu commands that make sense for the window now, as [[id, label], ...] in menu
// order; an empty array when it has no menu.
Json window_menu(platform::Hwnd hwnd);
// Takes the return window and, while one of our windows has the keyboard, gives it back.
void kb_return();
// Ends the windows' tasks: without `force` asks each window to close (WM_CLOSE); with it ends
// each process once. A target is {window handle, process id as the page saw it}; targets whose
// window now belongs to another process, or to ours, are skipped. Answers the number of
// processes ended (0 without `force`). Refusals and failures are logged.
std::uint32_t end_task(std::span<const std::array<std::int64_t, 2>> targets, bool force);
// "velmoth:terminal" and "velmoth:settings" open our own windows (in a task); anything else goes
// to the shell's "open" verb. The error is "ShellExecute {path}: {code}".
std::expected<void, std::string> launch(const ShellHooks& shell, const std::string& path);
// The shell's "runas" verb; a refused elevation prompt is not reported.
void launch_admin(std::string_view path);
// Starts the program `exe` on the file when launch_argument allows it, else (or when that
// start fails) opens the file with its default program. Nothing is reported.
void open_with(std::string_view exe, std::string_view path);
// A file dropped on an app's button: starts the app with it when the file cannot run code of
// its own and the app is not a script or installer host; false (and a log line) otherwise.
bool open_with_only(std::string_view exe, std::string_view path);

// The command-line text that starts the program `exe` on the file `path` (the path without
// trailing backslashes, in double quotes), or none for a packaged app, Explorer, a program that
// does not exist (`exe_exists`), an empty path or one holding a double quote.
std::optional<std::string> launch_argument(std::string_view exe, std::string_view path, bool exe_exists);
// True when the path's last component, lower-cased and without trailing dots and blanks, ends
// with a suffix of something Windows would run or install (".exe", ".lnk", ".ps1", ...).
bool is_runnable_name(std::string_view path);

}  // namespace velmoth
