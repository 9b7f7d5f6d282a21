/*
 * Waits for file name changes in the Screenshots folder and passes new pictures to the shelf
 * intake. screenshots_watch_start resolves the folder and starts a thread that stays in
 * screenshots_watch, where each settled burst leads to one screenshots_scan. The set of names
 * already chosen is shared between that thread and forget_seen_files, under one mutex.
 */
#include "shelf/screenshots_watch.hpp"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <set>

#include "base/log.hpp"
#include "base/panic.hpp"
#include "base/text.hpp"
#include "core/core_services.hpp"
#include "platform/change_notification.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"
#include "shelf/shelf_intake.hpp"

namespace velmoth::shelf {
namespace {

constexpr std::chrono::milliseconds kSettle{400};

// Holds bare file names, not paths, so it fits a single watched folder.
struct Seen {
  std::mutex mutex;
  std::set<std::string> names;
};

Seen& seen() {
  static Seen s;
  return s;
}

void screenshots_watch(CoreServices& app, const std::string& folder) {
  (void)platform::create_directories(folder);
  // Subfolders are left out, and only creating, deleting or renaming files signals, not writing to
  // them.
  auto watch =
      platform::ChangeNotification::find_first(folder, false, platform::kFILE_NOTIFY_CHANGE_FILE_NAME);
  if (!watch) {
    log_line(fmt::format("watch: cannot watch {}", folder));
    return;
  }
  for (;;) {
    if (watch->wait(std::nullopt) != platform::ChangeWait::Signalled) return;
    // Settle: every change within 400 ms of the last one belongs to the same burst.
    for (;;) {
      // Rearms the notice before every wait, so a change made during the scan below wakes the
      // outer wait. Changes at 0, 300 and 600 ms lead to one scan at about 1000 ms.
      if (!watch->find_next()) return;
      if (watch->wait(kSettle) != platform::ChangeWait::Signalled) break;
    }
    // While the switch is off bursts are dropped, but the thread stays to serve a later turning
    // on.
    if (!app.prefs.on(Pref::shotShelf)) continue;
    auto paths = screenshots_scan(folder, app.prefs.shot_shelf_since_ms());
    if (!paths.empty()) shelf_hold_paths(app, std::move(paths), std::nullopt);
  }
}

}  // namespace

void forget_seen_files() {
  std::lock_guard lock(seen().mutex);
  seen().names.clear();
}

bool is_picture_name(std::string_view name) {
  // Only the part after the last dot counts: "shot.old.PNG" is a picture, "png" without a dot is
  // not.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = ascii_lower(name.substr(dot + 1));
  for (const char* p : {"png", "jpg", "jpeg", "bmp", "gif", "webp"})
    if (ext == p) return true;
  return false;
}

std::vector<std::string> screenshots_scan(std::string_view folder, std::uint64_t threshold_ms) {
  std::vector<std::string> out;
  auto entries = platform::list_folder(folder);
  if (!entries) return out;
  struct Kept {
    std::string name;
    std::uint64_t written;
  };
  // File details are gathered before the lock is taken, so slow disk access does not hold up
  // forget_seen_files.
  std::vector<Kept> kept;
  for (const auto& entry : *entries) {
    if (entry.is_folder || entry.is_link) continue;
    auto info = platform::file_info(platform::join_path(folder, entry.name));
    // Files that are still empty are not added to the set, so a later scan can pick them up.
    if (!info || info->is_folder || info->size == 0 || !info->last_write_ms) continue;
    kept.push_back({to_valid_utf8(entry.name), *info->last_write_ms});
  }
  std::lock_guard lock(seen().mutex);
  for (const auto& k : kept) {
    if (k.written < threshold_ms || !is_picture_name(k.name) || seen().names.contains(k.name)) continue;
    // A name counts as handed over once chosen, whatever the intake does with it. A new file under
    // the same name is skipped until the set is emptied.
    seen().names.insert(k.name);
    out.push_back(platform::join_path(folder, k.name));
  }
  return out;
}

// Nothing here checks for a running watcher, so a second call would start a second thread. `app`
// must outlive the detached thread.
void screenshots_watch_start(CoreServices& app) {
  auto folder = platform::known_folder_path(platform::KnownFolder::Screenshots);
  if (!folder) {
    log_line("screenshots: no Screenshots folder");
    return;
  }
  auto thread = spawn_thread("velmoth-watch", [&app, path = *folder] { screenshots_watch(app, path); });
  if (!thread) {
    log_line(fmt::format("watch: thread failed: {}", thread.error()));
    return;
  }
  thread->detach();
}

}  // namespace velmoth::shelf
