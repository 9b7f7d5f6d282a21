// The window list: which top-level windows of the desktop are app windows, each described as a
// WindowRecord, the active window, and the split of the list among the dock windows when further
// monitors carry a dock of their own. One builder serves the window-events thread (a rebuild per
// window event, sent as the `windows` event), the bar build (the first list) and the
// `windows_list` command.
//
// Rebuilds are cheap because what is slow to learn is cached between builds: the image path of
// each process met (kept while the process has a listed window) and the app user model id of
// each window (worked out when the window is first met, kept while it stays listed, so a later
// change of its id is not seen until it leaves the list and comes back).
//
// Threads: builds may run on several threads at once (window-events thread, main thread,
// blocking pool). The caches' locks are held only to read or store an entry, never while a
// process or window is asked, so no build waits for another's lookups; two builds meeting a new
// window at once may both work out its id, and the first stored is kept. The builder uses COM on
// the calling thread (virtual desktop manager) and falls back to "on the current desktop" where
// COM is not available.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "core/commands_gen.hpp"
#include "core/prefs.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

// One listed window. Written as {hwnd, pid, title, exe, aumid, minimized, endable}.
struct WindowRecord {
  platform::Hwnd hwnd = 0;
  std::uint32_t pid = 0;
  std::string title;  // at most 511 UTF-16 units
  std::string exe;    // full image path; empty when the process cannot be opened or read
  std::string aumid;  // app user model id; empty when none is found
  bool minimized = false;
  bool endable = false;  // the dock may offer "end task"
  bool operator==(const WindowRecord&) const = default;
};

Json window_record_json(const WindowRecord& record);

// The most records a payload carries: the first ones, the frontmost. The dock reads no more
// (web/src/dock/page_input.ts), and a list of thousands would cost every page that shares the
// dock's renderer the parse of megabytes at each window event.
inline constexpr std::size_t kPayloadWindows = 1000;

// The window list payload {windows, active}, of at most kPayloadWindows records.
Json window_list_payload(std::span<const WindowRecord> records, platform::Hwnd active);

// A further dock window (`bar-<n>`) and the device name of its monitor.
struct DockWindow {
  std::string label;
  std::string device;
};

// What the window list needs of the program; an empty hook reads as "none".
struct WindowListHooks {
  // The program's own windows that are listed: the handles of "terminal", "settings" and
  // "setup" (in this order) that exist.
  std::function<std::vector<platform::Hwnd>()> own_windows;
  // The main dock window (label `bar`); 0 while it does not exist.
  std::function<platform::Hwnd()> main_dock_window;
  // The further dock windows in the order of the bar registry (`bar_windows`).
  std::function<std::vector<DockWindow>()> dock_windows;
};

class WindowList {
 public:
  WindowList() = default;
  explicit WindowList(WindowListHooks hooks) : hooks_(std::move(hooks)) {}
  WindowList(const WindowList&) = delete;
  WindowList& operator=(const WindowList&) = delete;

  // Set-up fills the hooks on the main thread before the first build; read-only afterwards.
  void set_hooks(WindowListHooks hooks) { hooks_ = std::move(hooks); }

  // The records in list order (Windows' z-order, frontmost first) for the program whose process
  // id is `own_pid`. Replaces the listed-window set and both caches.
  std::vector<WindowRecord> list_top_windows(std::uint32_t own_pid);

  // Refreshes the active window (note_foreground_window), builds the list and answers the main
  // dock's payload followed by one payload per device of `devices` (the further dock windows'
  // monitors, in bar registry order), split by `mode`. Every payload carries the same `active`.
  std::vector<Json> bar_window_list_json(TaskbarApps mode, const std::vector<std::string>& devices);

  // The body of `windows_list` for the calling window `label`: that window's payload when it is
  // a further dock window, else the main payload.
  Json windows_list_job(TaskbarApps mode, std::string_view label);

  // Stores the foreground window as the active window unless it is the main dock window or a
  // window of the program's own process.
  void note_foreground_window();

  // The handles of the most recent build, in list order, and whether one of them is `hwnd`
  // (the window-events thread and the shell-hook window ask this of every event).
  std::vector<platform::Hwnd> listed_windows() const;
  bool is_listed(platform::Hwnd hwnd) const;

 private:
  WindowListHooks hooks_;
  std::mutex app_ids_mutex_;  // guards app_ids_ only
  std::unordered_map<platform::Hwnd, std::string> app_ids_;
  // A process's image path, and whether that image may be ended (worked out with the path).
  struct ProcessImage {
    std::uint32_t pid = 0;
    std::string path;
    bool endable = false;
  };
  std::mutex images_mutex_;
  std::unordered_map<std::uint32_t, ProcessImage> images_;  // by process id
  std::once_flag build_once_;
  std::uint32_t build_ = 0;  // windows_build(), read at the first build
  mutable std::mutex listed_mutex_;
  std::vector<platform::Hwnd> listed_;
};

// The program's window list.
WindowList& window_list();

// The bytes (at most 512) of one value of the signed-in session's virtual-desktop key
// (`VirtualDesktopIDs`, `CurrentVirtualDesktop`); none when it cannot be read. Builds 1 to
// 21,999 read the per-session key first.
std::vector<std::uint8_t> current_session_info(std::string_view value_name);
// The same for a known Windows build number.
std::vector<std::uint8_t> current_session_info(std::string_view value_name, std::uint32_t build);

// IsWindow and IsWindowVisible both hold for the handle.
bool is_shown_window(platform::Hwnd hwnd);

// `windows_list` and `note_foreground` on the program's window list.
void install_window_list_commands(CommandHandlers& h);

// The bar code's hook for the window lists of the main dock and the further docks, reading the
// `taskbarApps` mode from `prefs` at each call.
std::function<std::vector<Json>(const std::vector<std::string>& devices)> dock_window_lists(
    const Prefs& prefs);

}  // namespace velmoth
