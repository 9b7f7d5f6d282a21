/*
 * Turns the shortcuts in the recent folder into a list of file items, newest first, and answers
 * the `recent_files` command with it as JSON. The scan sorts the shortcuts by write time, takes
 * each target from a cache shared under one mutex, and drops unusable and repeated targets.
 * Reading a shortcut uses a COM shell link, so the command runs the whole scan as an STA job.
 */
#include "apps/recent_files.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "apps/jump_lists.hpp"
#include "apps/sta_job.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/shell_link.hpp"
#include "platform/volumes.hpp"

namespace velmoth {
namespace {

constexpr std::size_t kLinkPathUnits = 1024;

// The shortcut target cache: a shortcut's path to (last-write time, target).
std::mutex g_targets_mutex;
std::unordered_map<std::string, std::pair<std::uint64_t, std::string>> g_targets;

struct RecentShortcut {
  std::string path;
  std::uint64_t written = 0;
};

bool has_lnk_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // Needs something before the dot: "a.LNK" passes, while ".lnk" and "a.lnk.txt" do not.
  return dot != std::string_view::npos && dot > 0 && equals_ignoring_ascii_case(name.substr(dot + 1), "lnk");
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Each failure gives an empty text, which make_item later refuses, so an unreadable shortcut
// simply drops out of the list.
std::string read_link_target(const std::string& path) {
  auto link = platform::ShellLink::create();
  if (!link || !platform::succeeded(link->load(path, platform::kSTGM_READ))) return {};
  std::array<char16_t, kLinkPathUnits> buffer{};
  if (!platform::succeeded(link->get_path(buffer, 0))) return {};
  const std::u16string_view text(buffer.data(), buffer.size());
  // Without a terminator, find returns npos and substr takes the whole buffer, so nothing beyond
  // it is read.
  return from_utf16_lossy(text.substr(0, text.find(u'\0')));
}

}  // namespace

Json recent_item_json(const RecentItem& item) {
  Json j = Json::object();
  j["name"] = item.name;
  j["path"] = item.path;
  j["dir"] = item.dir;
  j["isDir"] = item.is_dir;
  j["winPin"] = item.win_pin;
  return j;
}

Json recent_items_json(std::span<const RecentItem> items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(recent_item_json(item));
  return out;
}

bool same_path_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && equals_ignoring_ascii_case(a, b);
}

std::optional<RecentItem> make_item(std::string_view path, bool folders) {
  if (path.empty()) return std::nullopt;
  const std::string name = platform::file_name(path);
  if (name.empty()) return std::nullopt;
  // Only a drive-letter path on a fixed drive is checked, and dropped when it is missing or an
  // unwanted folder. Paths on network shares or removable drives are kept unchecked, even with
  // `folders` false.
  if (path.size() > 2 && is_ascii_letter(path[0]) && path[1] == ':') {
    const std::string root{path[0], ':', '\\'};
    if (platform::get_drive_type(root) == platform::kDRIVE_FIXED) {
      const auto info = platform::file_info(path);
      if (!info || (info->is_folder && !folders)) return std::nullopt;
    }
  }
  RecentItem item;
  item.name = to_valid_utf8(name);
  item.dir = to_valid_utf8(platform::file_name(platform::parent_path(path)));
  item.is_dir = platform::is_folder(path);
  // The path stays exactly as given, while the name and folder above are made valid UTF-8.
  item.path = std::string(path);
  return item;
}

std::vector<RecentItem> recent_shortcut_items() {
  const std::string folder = recent_folder();
  const auto entries = platform::list_folder(folder);
  if (!entries) return {};
  std::vector<RecentShortcut> shortcuts;
  for (const auto& entry : *entries) {
    if (entry.is_folder || !has_lnk_extension(entry.name)) continue;
    std::string path = platform::join_path(folder, entry.name);
    const auto info = platform::file_info(path);
    // The write time is both the sort key and the cache stamp, so a shortcut without one is of no
    // use here.
    if (!info || info->is_folder || !info->last_write_ms) continue;
    shortcuts.push_back({std::move(path), *info->last_write_ms});
  }
  std::stable_sort(shortcuts.begin(), shortcuts.end(),
                   [](const RecentShortcut& a, const RecentShortcut& b) { return a.written > b.written; });
  // Cut before any target is read, which bounds the number of links loaded; dropped targets are
  // not made up for by older shortcuts.
  if (shortcuts.size() > kMaxRecentShortcuts) shortcuts.resize(kMaxRecentShortcuts);

  std::lock_guard lock(g_targets_mutex);
  // Forgets shortcuts that are no longer in the kept list, so the cache cannot outgrow
  // kMaxRecentShortcuts.
  std::erase_if(g_targets, [&shortcuts](const auto& cached) {
    return std::none_of(shortcuts.begin(), shortcuts.end(),
                        [&cached](const RecentShortcut& s) { return s.path == cached.first; });
  });
  std::vector<RecentItem> items;
  for (const auto& shortcut : shortcuts) {
    auto cached = g_targets.find(shortcut.path);
    // A differing time means the shortcut was rewritten, so it is read again. A failed read is
    // cached as an empty target and not retried until the time changes.
    if (cached == g_targets.end() || cached->second.first != shortcut.written)
      cached =
          g_targets
              .insert_or_assign(shortcut.path, std::pair(shortcut.written, read_link_target(shortcut.path)))
              .first;
    auto item = make_item(cached->second.second, false);
    // The newest shortcut comes first, so of several leading to the same file the latest one
    // decides the item's place.
    if (!item || std::any_of(items.begin(), items.end(),
                             [&item](const RecentItem& i) { return same_path_text(i.path, item->path); }))
      continue;
    items.push_back(std::move(*item));
  }
  return items;
}

void install_recent_files_commands(CommandHandlers& h) {
  h.recent_files = [](Call& call, RecentFilesArgs& a) -> Outcome {
    const auto limit = static_cast<std::size_t>(std::min<std::uint64_t>(a.limit, kMaxRecentShortcuts));
    answer_on_sta(
        call,
        [limit] {
          auto items = recent_shortcut_items();
          // Applied after duplicates are gone, so they do not use up the caller's limit; a limit
          // of 0 gives an empty array.
          if (items.size() > limit) items.resize(limit);
          return Outcome(Answer(recent_items_json(items)));
        },
        Answer(Json::array()));
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
