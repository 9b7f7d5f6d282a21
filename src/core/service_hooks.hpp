// What the core services ask of subsystems that sit above them: one small interface per
// neighbour, filled by that neighbour when it starts (before the shell delivers requests).
// An empty hook means the neighbour is not there; callers then skip that step.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.hpp"
#include "base/json.hpp"

namespace velmoth {

// Where the core services send their events: the application's event sink (core/events.hpp),
// set by the application builder once the application exists.
struct EventOutlet {
  EventSink* app = nullptr;
};

// The application shell: exit, keyboard focus, the windows the core commands open.
struct ShellHooks {
  std::function<void(int code)> exit;                      // the exit sequence with a code
  std::function<void(const std::string& label)> focus_webview;
  std::function<void()> open_terminal;                     // as open_terminal without arguments
  std::function<void()> open_settings;                     // at its default tab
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
};

// The Screenshots-folder watcher.
struct ScreenshotHooks {
  std::function<void()> forget_seen_files;   // empties the set of screenshots already seen
  std::function<void()> start_watch;         // starts the watcher thread
};

// Bar windows and the window-events thread.
struct BarHooks {
  std::function<void()> create_bar_windows;             // rebuilds the per-monitor windows
  std::function<void(int kind)> send_window_event;      // 0 = windows changed
  std::function<std::optional<std::string>()> foreground_app;  // lower-case exe name in front
  std::function<void()> clear_keyboard_return;          // forget the keyboard-return window
};

struct ServiceHooks {
  EventOutlet events;
  ShellHooks shell;
  ScreenTimeHooks screen_time;
  OsdHooks osd;
  ClipboardHooks clipboard;
  ScreenshotHooks screenshots;
  BarHooks bar;
};

ServiceHooks& service_hooks();

// Emission through service_hooks().events.app; nothing happens before the application exists.
void outlet_emit_all(std::string_view name, const Json& payload = nullptr);
void outlet_emit_to(std::string_view label, std::string_view name, const Json& payload = nullptr);
std::vector<std::string> outlet_labels();

}  // namespace velmoth
