// The program's hidden shell-hook window: one window of class `VelMothShellHook` (a tool window,
// a popup never shown) on its own thread `velmoth-shellhook`, which collects what Windows only
// tells a window: the shell hook (windows created, destroyed, replaced, redrawn, flashing),
// session lock and unlock, settings, work-area, display and power changes, and device arrivals.
// Each turns into a window-event kind for the window-events thread, an event for the pages
// ("flash", "screen-reader", "devices-changed"), a flag that other threads read, or a wake-up.
//
// The dock page starts it with `watch_flash`; once running, the thread and its window stay until
// the process ends and the flags keep their last values.
//
// The keyboard layout notice (HSHELL_LANGUAGE) and the clipboard update (WM_CLIPBOARDUPDATE) are
// handed to their neighbours' hooks (services.hooks.keyboard and .clipboard); the clipboard's is
// empty until that subsystem exists, and the window becomes a clipboard listener only through
// its sync_clipboard_listener. Kinds 0 and 1 are sent for every notice (the window-events thread
// does not clear pending flags yet, so none are kept).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/json.hpp"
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

// Where the window's news goes; an empty outlet skips its step.
struct ShellHookOutlets {
  std::function<void(WindowEventMessage kind, std::uint32_t code)> send_window_event;
  // Whether the dock lists the window (a destroyed window that it did not list changes nothing).
  std::function<bool(platform::Hwnd)> is_listed;
  // An event with its payload to every window, or (with a label) to that window.
  std::function<void(const std::string& name, const Json& payload)> emit_all;
  std::function<void(const std::string& label, const std::string& name)> emit_to;
  // The power source or battery changed: the vask's live feed reads its battery again.
  std::function<void()> wake_feed_power;
  // Called once the window exists (it may become a clipboard listener); empty: skipped.
  std::function<void()> sync_clipboard_listener;
  // WM_CLIPBOARDUPDATE came: the clipboard watcher's start.
  std::function<void()> clipboard_updated;
  // HSHELL_LANGUAGE came: the keyboard layout check.
  std::function<void()> language_changed;
  // Called once the window is registered: the show and hide hook follows Explorer from then on.
  std::function<void()> registered;
  // How long device arrivals and removals are gathered before "devices-changed".
  std::uint32_t device_wait_ms = 3000;
  // The gathering's wait, on a thread of its own; empty: a sleep of device_wait_ms.
  std::function<void()> device_gather;
};

// The live feed's wake for power changes, set by the program at start (the feed belongs to a
// later subsystem).
void set_shell_hook_power_wake(std::function<void()> wake);

// The program's outlets: the core hooks and events of `services`, the dock's window list.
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
