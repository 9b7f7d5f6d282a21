// The program's hidden shell-hook window: one window of class `VelMothShellHook` (a tool window,
// a popup never shown) on its own thread `velmoth-shellhook`, which collects what Windows only
// tells a window: the shell hook (windows created, destroyed, replaced, redrawn), session lock
// and unlock, work-area, display and power changes, and Explorer's "TaskbarCreated". Each turns
// into a window-event kind for the window-events thread, or a flag that other threads read.
//
// The dock page starts it with `watch_flash`; once running, the thread and its window stay until
// the process ends and the flags keep their last values.
//
// Served so far: kinds 0 (a visible window created, any window destroyed (the dock's window
// list, which would say whether the window was listed, does not exist yet), replacing, replaced),
// 1 (redraw), 6 (work area, display change, console display back on), 7 (Explorer's taskbar
// window changed when "TaskbarCreated" arrives, until the program has a tray host of its own),
// 8 (resume) and 9 (session change with its code). Not yet: "flash", the keyboard layout,
// "screen-reader", clipboard updates, power status and device arrivals.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/commands_gen.hpp"
#include "core/service_hooks.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

struct CoreServices;

// Set once the window is registered for shell-hook messages.
std::atomic<bool>& shell_hook_active();
// True after the session was locked or its console or remote connection disconnected, false after
// it was unlocked or connected again.
std::atomic<bool>& session_locked();
// True while Windows reports the console display off (a dimmed display counts as on).
std::atomic<bool>& display_off();

// Where the window's news goes.
struct ShellHookOutlets {
  std::function<void(WindowEventMessage kind, std::uint32_t code)> send_window_event;
  // Explorer's taskbar window, 0 when there is none.
  std::function<platform::Hwnd()> explorer_taskbar;
  // Called once the window exists (it may become a clipboard listener); empty: skipped.
  std::function<void()> sync_clipboard_listener;
};

// The program's outlets: the core hooks of `services` and Explorer's taskbar as the bar finds it.
ShellHookOutlets shell_hook_outlets(CoreServices& services);

// Starts `velmoth-shellhook` unless it runs; true when this call started it. A thread that
// cannot make or register its window logs why and ends, and the next call tries again.
bool start_shell_hook(ShellHookOutlets outlets);
// The window once it is registered, else 0.
platform::Hwnd shell_hook_window();
// Waits until a started thread has its window registered or gave up; answers shell_hook_window().
platform::Hwnd wait_shell_hook_ready();
// Ends the thread and its window and forgets the services `watch_flash` stored. For tests: the
// program's window lives to the end of the process.
void stop_shell_hook();

// `watch_flash`: stores the services for this window's news when none are stored yet and starts
// the thread when it does not run; answers null.
void install_shell_hook_commands(CommandHandlers& h);

}  // namespace velmoth
