// What the core services ask of subsystems that sit above them: one small interface per
// neighbour, held in the application's CoreServices (core/core_services.hpp) and filled by
// that neighbour during set-up, on the main thread, before the shell delivers requests; read
// only afterwards. An empty hook means the neighbour is not there; callers then skip that step.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmoth {

// The application shell: exit, keyboard focus, the windows the core commands open.
struct ShellHooks {
  std::function<void(int code)> exit;  // the exit sequence with a code
  std::function<void(const std::string& label)> focus_webview;
  std::function<void()> open_terminal;  // as open_terminal without arguments
  std::function<void()> open_settings;  // at its default tab
};

// Screen time: write the day being counted and drop it from memory.
struct ScreenTimeHooks {
  std::function<void()> save_and_drop_day;
};

// The volume and brightness pop-ups: give Windows' own flyout back.
struct OsdHooks {
  std::function<void()> restore_volume_flyout;
};

// Clipboard history and the copy shelf.
struct ClipboardHooks {
  std::function<void()> sync_clipboard_listener;
  // Runs `work` under the clipboard-history lock.
  std::function<void(const std::function<void()>& work)> with_history_lock;
  std::function<void()> emit_clip_list;
  // The clipboard changed (WM_CLIPBOARDUPDATE to the shell-hook window, a clipboard format
  // listener while clipHistory or copyShelf is on): starts the watcher `velmoth-clip` when one of
  // them is on and it does not run. Empty until the clipboard subsystem fills it.
  std::function<void()> clipboard_updated;
};

// The keyboard layout the user types with.
struct KeyboardHooks {
  // The input language changed (HSHELL_LANGUAGE): read the input target's layout again and tell
  // the dock (`kblayout`) when it differs from the one this hook sent last.
  std::function<void()> language_changed;
};

// The Screenshots-folder watcher.
struct ScreenshotHooks {
  std::function<void()> forget_seen_files;  // empties the set of screenshots already seen
  std::function<void()> start_watch;        // starts the watcher thread
};

// What the window-events thread is told.
enum class WindowEventMessage : std::uint8_t {
  windows_changed = 0,
  redraw = 1,
  foreground = 2,
  moved = 3,
  shown = 4,
  taskbar_shown = 5,
  work_area = 6,
  explorer_restarted = 7,
  resumed = 8,
  session = 9,
};

// Bar windows and the window-events thread.
struct BarHooks {
  std::function<void()> create_bar_windows;  // rebuilds the per-monitor windows
  std::function<void(WindowEventMessage, std::uint32_t code)> send_window_event;  // code: session only
  std::function<std::optional<std::string>()> foreground_app;  // lower-case exe name in front
  std::function<void()> clear_keyboard_return;                 // forget the keyboard-return window
};

struct ServiceHooks {
  ShellHooks shell;
  ScreenTimeHooks screen_time;
  OsdHooks osd;
  ClipboardHooks clipboard;
  KeyboardHooks keyboard;
  ScreenshotHooks screenshots;
  BarHooks bar;
};

}  // namespace velmoth
