// The user's recent documents across all apps: Windows records each opened document as a
// shortcut in the Recent folder; `recent_files` answers their targets, newest first, as recent
// items. The recent item is also what the other recent lists (an app's documents, an editor's
// history) answer, and `make_item` is how every one of them turns a path into an item: a path
// on a fixed drive that no longer exists is dropped, other drives and network paths are kept
// untouched (a removed USB stick or a sleeping server must not stall the list).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "core/commands_gen.hpp"

namespace velmoth {

struct RecentItem {
  std::string name;  // the last component of the path
  std::string path;  // as found
  std::string dir;   // the containing folder's own name; empty when there is none
  bool is_dir = false;
  bool win_pin = false;  // pinned in the app's Windows jump list
  bool operator==(const RecentItem&) const = default;
};

// {name, path, dir, isDir, winPin}, and a JSON array of such records.
Json recent_item_json(const RecentItem& item);
Json recent_items_json(std::span<const RecentItem> items);

// The item of `path`; none for an empty path, a path without a last component (a drive root),
// or a fixed-drive path that is not an existing file (nor, with `folders`, an existing folder).
std::optional<RecentItem> make_item(std::string_view path, bool folders);

inline constexpr std::size_t kMaxRecentShortcuts = 60;

// The targets of the newest 60 shortcuts of the Recent folder as items (folders left out),
// one per path (ASCII case ignored). A shortcut's target is read again only when its file's
// last-write time changed since the previous call. Runs on the STA worker.
std::vector<RecentItem> recent_shortcut_items();

// True when two paths are the same text apart from ASCII case (equal lengths).
bool same_path_text(std::string_view a, std::string_view b);

// `recent_files`: the first min(limit, 60) items; [] when the worker does not answer.
void install_recent_files_commands(CommandHandlers& h);

}  // namespace velmoth
