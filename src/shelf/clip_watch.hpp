// The clipboard watcher: while `clipHistory` or `copyShelf` is on, the shell-hook window is a
// clipboard format listener, and each WM_CLIPBOARDUPDATE starts one pass on a detached thread
// `velmoth-clip` (at most one waiting to start; a pass that runs does not stop another). A pass
// opens the clipboard (owned by the vask's window, 10 tries 20 ms apart), lists its formats,
// takes a browser's copied picture for the shelf, takes a text or picture for the history
// (skipping what other programs mark as not for histories, copied files and blank text) and
// closes the clipboard before any conversion or disk work. The program's own copies back
// (clip_copy) are recognised by their sequence number and ignored.
//
// Nothing is reported to the user; failures are log lines of the store and the shelf.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.hpp"

namespace velmoth {
struct CoreServices;
}

namespace velmoth::shelf {

// Read limit of the text, DIB and exclusion formats (32 MiB), and what the history keeps.
inline constexpr std::size_t kClipReadLimit = 33'554'432;
inline constexpr std::uint64_t kClipMaxItemBytes = 8'388'608;

// A pass has been started and has not begun; the sequence number of the program's own copy.
std::atomic<bool>& clip_pending();
std::atomic<std::uint32_t>& own_copy_sequence();

// One format on the clipboard: its number and, for a registered one, its name.
struct ClipFormat {
  std::uint32_t number = 0;
  std::string name;
};

// OpenClipboard owned by the vask's window: 10 attempts, 20 ms apart; true when open.
bool open_clipboard_retrying();
// The clipboard's formats in their order. Needs it open.
std::vector<ClipFormat> clip_format_list();
// The data of `format` when it holds 1 to `limit` bytes. Needs it open.
std::optional<std::string> clip_read_format(std::uint32_t format, std::size_t limit);
// The first format named `name` in the list, or 0.
std::uint32_t find_named_format(const std::vector<ClipFormat>& formats, std::string_view name);
// Whether the content must stay out of histories: ExcludeClipboardContentFromMonitorProcessing
// or Clipboard Viewer Ignore present, or CanIncludeInClipboardHistory / CanUploadToCloudClipboard
// holding a 32-bit 0. Needs the clipboard open.
bool clip_exclusions(const std::vector<ClipFormat>& formats);

// One whole pass (the thread's body).
void clip_watch_pass(CoreServices& app);

// The wake-up on WM_CLIPBOARDUPDATE: starts a pass when a switch is on and none waits.
void clipboard_updated(CoreServices& app);

// Makes `window` a clipboard listener when a switch is on and removes it when both are off,
// calling the system only when that differs from what was last applied. A 0 window is skipped.
void sync_clipboard_listener(CoreServices& app, platform::Hwnd window);

// Fills the clipboard hooks of `app` (the watcher's start, the listener on the window that
// `listener_window` answers, the history lock, the `clip` event).
void install_clipboard_hooks(CoreServices& app, std::function<platform::Hwnd()> listener_window);

}  // namespace velmoth::shelf
