// The pinned and recent documents of one app, for the dock's hover menu of an app without an
// open window (`recent_for_app`). Windows files an app's document lists and jump list under its
// app ids, so the app ids it may have are worked out first (its shortcut's, its windows', the
// shortcut AppID map's, Explorer's, the known-folder form of its path, the path itself); the
// first id for which Windows has documents answers. Apps without such lists fall back to an
// editor's own history, then to the Recent folder filtered by the program that opens each file
// type. Answers are kept for 30 seconds; the shortcut AppID scan empties that cache.
//
// All of it runs on the STA worker, one request at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "apps/recent_files.hpp"
#include "core/commands_gen.hpp"

namespace velmoth {

inline constexpr std::size_t kMaxPinnedItems = 8;
inline constexpr std::size_t kMaxOtherItems = 8;
inline constexpr std::size_t kMaxDocumentListPaths = 16;
inline constexpr std::chrono::seconds kRecentCacheLife{30};

struct RecentRequest {
  std::string exe;    // the app's executable, may be empty
  std::string lnk;    // its shortcut or launch path, may be empty
  std::string aumid;  // an app id the dock knows, may be empty
};

// The app ids to try, in order, and what the answer is cached under.
struct RecentCandidates {
  std::string exe;           // the request's, or the shortcut's target program
  std::string argument_key;  // for host programs (browsers, script runners): their first argument
  std::vector<std::string> app_ids;
  bool cacheable = true;  // false while the shortcut AppID map is not built yet
};
RecentCandidates recent_candidates(const RecentRequest& request);

// Up to 8 pinned items (winPin true) followed by up to 8 others.
std::vector<RecentItem> recent_for_window(const RecentRequest& request);

// The items whose file type opens with the program `app_name` (a lower-cased file name) and,
// when `argument_key` is not empty, whose open command names it; at most 8. The file types'
// programs are asked once per process.
std::vector<RecentItem> default_app_filter(const std::vector<RecentItem>& items, std::string_view app_name,
                                           std::string_view argument_key);

// Empties the answer cache (after every shortcut AppID scan).
void clear_recent_cache();

// `recent_for_app`: [] when the worker does not answer.
void install_recent_for_app_commands(CommandHandlers& h);

}  // namespace velmoth
