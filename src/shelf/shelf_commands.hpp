// The vask's shelf commands: shelf_list, shelf_thumb, shelf_remove, shelf_clear, shelf_pin,
// shelf_open, shelf_show, shelf_copy, shelf_drag_out (and the intake's shelf_drop_paths and
// shelf_add). Copy and drag need the thread that owns the windows' OLE state, so they run as
// jobs on the main thread; open and show run on the STA worker.
//
// Invalid ids are skipped everywhere (shelf_thumb answers "bad id"); a missing item makes open
// and show do nothing and is left out of copy and drag; shell failures answer false or null.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/commands_gen.hpp"
#include "platform/clipboard.hpp"
#include "platform/win_types.hpp"

namespace velmoth {
struct CoreServices;
}

namespace velmoth::shelf {

// True exactly while a drag out of the shelf runs (the pointer loop reads it).
std::atomic<bool>& shelf_drag_active();

// Deletes the folders of the valid ids (each under shelf_lock), then one shelf_changed.
void shelf_delete_items(CoreServices& app, const std::vector<std::string>& ids);

// The ids' held files that exist, with their ids, in order.
struct Retained {
  std::vector<std::string> ids;
  std::vector<std::string> paths;
};
Retained retain_existing(const std::vector<std::string>& ids);

// A data object carrying the paths as the shell hands out files (CF_HDROP and ID lists), or
// none when any path gives no item ID list.
std::shared_ptr<platform::DataObject> shell_items_from_paths(const std::vector<std::string>& paths);

// Main thread: the clipboard holds the paths as a file copy; false on any failure.
bool shelf_clipboard_job(const std::vector<std::string>& paths);
// Main thread: a drag of the paths from the vask's window; true when a target took a copy.
bool shelf_drag_job(const std::vector<std::string>& paths, platform::Hwnd source);

// Sets `used` on each valid id's record to `now_ms` (each under shelf_lock), then one
// shelf_changed.
void stamp_used(CoreServices& app, const std::vector<std::string>& ids, std::int64_t now_ms);

// What the commands need of the running program.
struct ShelfShell {
  // Queues work for the main thread; false when it takes no more (the program is ending).
  std::function<bool(std::function<void()>)> run_on_main;
};

void install_shelf_commands(CommandHandlers& h, ShelfShell shell);

}  // namespace velmoth::shelf
