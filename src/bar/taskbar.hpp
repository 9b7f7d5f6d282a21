// Explorer's taskbar: finding its windows, showing them again and giving back the state that
// was recorded before it was first hidden. The restore is shared by the guard process, the
// `--restore-taskbar` mode and the exit sequence, so that each leaves Windows the same way.
//
// Explorer's windows are shown with the asynchronous calls, so a hung Explorer never blocks
// the caller. Only windows whose process image ends with "\explorer.exe" are addressed: the
// program's own tray host has the class "Shell_TrayWnd" too and is never taken for Explorer's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/commands_gen.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

struct Bars;

// Explorer's main taskbar window: none or one. The handle found is cached and tested (still a
// window of class "Shell_TrayWnd") before any enumeration.
std::vector<platform::Hwnd> find_shell_window();

// Shows (SW_SHOWNA, then topmost without activation) or hides every window of
// find_shell_window, under the taskbar window lock; notes when the taskbar was last shown.
void show_taskbar(bool show);
// As show_taskbar for a caller that must not hang on a hung main thread (the hang watchdog):
// waits at most `most` for the taskbar window lock, then shows or hides without it. False when
// it went ahead without the lock.
bool show_taskbar_within(bool show, std::chrono::milliseconds most);

// ABM_SETSTATE with `state` (ABS_* bits) for Explorer's taskbar.
void set_taskbar_state(std::uint32_t state);

// Hides Explorer's secondary taskbars on the monitors named by `devices` and shows those on
// every other monitor, under the taskbar window lock.
void show_secondary_taskbars(const std::vector<std::string>& devices);

// The restore file, `taskbar-before.txt` in the data folder: Explorer's taskbar state (ABM_GETSTATE)
// from before the first hide, as unsigned decimal digits. While it exists the taskbar has been
// taken and not given back.
std::string taskbar_before_path();

// The state a restore file holds: white space trimmed at both ends, then an unsigned 32-bit
// decimal with an optional "+". Nothing for any other text.
std::optional<std::uint32_t> parse_taskbar_before(std::string_view text);

// Gives the taskbar back: the recorded state (when the file reads as one), the main taskbar and
// every secondary taskbar shown, the restore file deleted. Failures are ignored.
void taskbar_restore();

// Held while Explorer's main or secondary taskbar windows are shown or hidden (the tray host's
// placement takes it too). The lock of taskbar_shown_since is taken inside it, never outside.
std::mutex& taskbar_window_lock();

// When this process last showed the main taskbar (monotonic); none since it last hid it.
std::optional<std::chrono::steady_clock::time_point> taskbar_shown_since();

// The user's last wish for the taskbar (set_taskbar_hidden); false at start. The exit sequence
// restores the taskbar only while it is set.
std::atomic<bool>& taskbar_wanted_hidden();

// --- The hiding half: only while a guard process would give the taskbar back. ---

// A guard process is recorded and still runs this program's executable.
bool guard_alive(Bars& bars);

// Records the state found in the restore file (only when the file does not exist yet, so it
// keeps the state from before the first hide across restarts and crashes), switches the taskbar
// to auto-hide and hides it. Nothing at all unless guard_alive; nothing hidden when the file
// cannot be written. Notes (and logs once per change) when Windows keeps auto-hide off.
void taskbar_hide(Bars& bars);

// The body of `set_taskbar_hidden`: records the wish; unless standing down hides (after waiting
// up to 3 s for the guard start) or restores, then re-reserves and re-places the bars.
void apply_taskbar_hidden(Bars& bars, bool hide);

// The taskbar watch (every tick, on "taskbar shown" and "Explorer restarted", at the end of a
// peek, after a hang): gives the taskbar back when the guard died (trying one guard restart per
// process), hides it again while it is wanted hidden and shown. Nothing while standing down or
// while the hang watchdog shows the taskbar.
void check_guard_rehide(Bars& bars);

// The body of `peek_taskbar`: while the taskbar is wanted hidden, shows it and answers the
// thread `velmoth-peek`, which after `secs` seconds wants it hidden again and runs the watch
// (the command detaches it). Nothing while it is not wanted hidden. `bars` must be owned by a
// shared_ptr: the thread keeps it alive.
std::optional<std::thread> peek_taskbar(Bars& bars, std::uint64_t secs);

// Asks the program's tray host for its fast timer: posts it the registered message
// "VelMothTrayFast" (wParam and lParam 0; a failed post is ignored) when the neighbour hook
// gives a window and the host's health-check interval (its neighbour hook; unknown without one)
// is not 2,000 ms already.
void post_tray_fast(Bars& bars);

// `set_taskbar_hidden` {hide} and `peek_taskbar` {secs}, both answering null.
void install_taskbar_commands(CommandHandlers& h, std::shared_ptr<Bars> bars);

}  // namespace velmoth
