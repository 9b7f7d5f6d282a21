// The one way files come onto the shelf from outside (a drop on the vask, the file dialog, the
// signal channel, the Screenshots watcher): `shelf_hold_paths` admits what it is given (files
// only, within the 2 GB cap), tells the vask at once what it will not hold, and copies the rest
// into new items on a thread of its own, one file after the other, so that no caller waits for
// a copy. Also the intake's own sources: the commands shelf_drop_paths and shelf_add, and the
// signal channel's shelf callback.
//
// Events, all to the window `top`: `shelf-note` (a text), `shelf` (the list, after admission and
// after each file), and the caller's completion event (`shelf-dropped`, `shelf-saved`) with the
// number of files held, when at least one was.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/commands_gen.hpp"
#include "platform/webview.hpp"
#include "platform/win_types.hpp"

namespace velmoth {
struct CoreServices;
}

namespace velmoth::shelf {

// Paths given to the intake at once from a drop, at most.
inline constexpr std::size_t kMaxDropPaths = 500;

// What the admission step decided for one call.
struct Admission {
  std::vector<std::pair<std::string, std::uint64_t>> files;  // admitted path and its size
  std::optional<std::string> note;                           // the `shelf-note` text, if any
};

// The note of the admission step: the cap text for `refused` files refused for the cap, the
// folders text when `not_files` is true, both joined by one blank (cap text first); none when
// neither applies.
std::optional<std::string> admission_note(std::uint64_t refused, bool not_files);

// Admits `paths` against the shelf folder `dir`: existing readable files (links followed; not
// folders), each while the bytes held plus it stay within SHELF_CAP; raises the in-flight
// counters by what was admitted. Admissions are serialised, so two intakes at once never pass
// the cap together.
Admission shelf_admit(std::string_view dir, const std::vector<std::string>& paths);

// Admits `paths`, sends the note and the list, and starts the copy thread; returns without
// waiting for any copy. `event` is the completion event's name, or none. Any thread.
void shelf_hold_paths(CoreServices& app, std::vector<std::string> paths, std::optional<std::string> event);

// How many copy threads run now: each counts from before its start to after its last event.
std::uint64_t shelf_copies_running();

// The copy thread's start; tests put in one that fails. Empty: a plain detached thread.
using CopyThreadStarter = std::function<std::expected<void, std::string>(std::function<void()> body)>;
void set_copy_thread_starter(CopyThreadStarter starter);

// shelf_drop_paths: the first 500 entries, of those the absolute paths, logged as
// "shelf: drop of N path(s) on the pelto" and held with the completion event `shelf-dropped`.
void shelf_drop_paths(CoreServices& app, const std::vector<std::string>& paths);

// The "Add files to the Shelf" dialog (several files, owned by the vask's window when its handle
// is known): the chosen paths, empty when it was cancelled or could not be shown. Blocks; runs
// in an apartment of its own on the calling thread.
std::vector<std::string> shelf_add_dialog(platform::Hwnd owner);

// The vask's window handle, stored once by the bar set-up; 0 before.
platform::Hwnd top_window_handle();
void set_top_window_handle(platform::Hwnd handle);

// A vask window's web view: files dragged in from other programs skip the page's own drop
// handling and reach the window's drag-and-drop events. The first call of the run logs
// "shelf: outside drops go to our target on {label} (ok|failed)". Main thread.
void outside_drop_to_window(platform::WebViewHost& host, const std::string& label);

// The signal channel's shelf callback: holds the paths with the completion event `shelf-saved`.
std::function<void(std::vector<std::string>)> make_shelf_sink(CoreServices& app);

}  // namespace velmoth::shelf
