/*
 * Maps the lower-cased targets of shortcuts to the app ids those shortcuts carry, and shares the
 * map through a slot guarded by a mutex. The scanning loop builds a new map, publishes it,
 * notifies its caller and waits for a wake. Readers get a shared pointer to a const map, so one in
 * use stays unchanged while a newer one takes its place; the slot is null until the first publish.
 */
#include "apps/shortcut_app_ids.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

#include "apps/taskbar_pins.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/shortcuts.hpp"
#include "platform/com.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/thread.hpp"

namespace velmoth {
namespace {

std::mutex g_slot_mutex;
std::shared_ptr<const ShortcutAppIds> g_slot;

constexpr std::uint32_t kApartmentThreaded = 0x2;

// Resolving links makes a folder reached by two paths count as one, so a link back to a parent is
// not scanned again.
std::string folder_identity(const std::string& folder) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(platform::to_host_path(folder), ec);
  return ec ? folder : canonical.string();
}

}  // namespace

std::shared_ptr<const ShortcutAppIds> shortcut_app_ids() {
  std::lock_guard lock(g_slot_mutex);
  return g_slot;
}

void publish_shortcut_app_ids(std::shared_ptr<const ShortcutAppIds> map) {
  std::shared_ptr<const ShortcutAppIds> old;
  {
    std::lock_guard lock(g_slot_mutex);
    old = std::exchange(g_slot, std::move(map));
  }
  // `old` goes here, outside the lock, when this was its last user.
}

ShortcutAppIds scan_shortcut_folders(const std::vector<std::string>& folders) {
  ShortcutAppIds map;
  std::vector<std::pair<std::string, int>> stack;  // folder, depth below its root
  for (const auto& f : folders) stack.emplace_back(f, 0);
  std::set<std::string> seen;
  while (!stack.empty()) {
    auto [folder, depth] = std::move(stack.back());
    stack.pop_back();
    // Depth is tested first, so a folder refused as too deep is not marked as seen.
    if (depth > kMaxShortcutDepth || !seen.insert(folder_identity(folder)).second) continue;
    auto entries = platform::list_folder(folder);
    if (!entries) continue;
    for (const auto& entry : *entries) {
      const std::string path = platform::join_path(folder, entry.name);
      if (entry.is_folder) {
        stack.emplace_back(path, depth + 1);
        continue;
      }
      if (!ends_with_ignoring_ascii_case(entry.name, ".lnk")) continue;
      const ShortcutInfo info = read_shortcut(path);
      if (info.aumid.empty() || info.target.empty()) continue;
      // Shortcuts can share a target; repeated ids are kept here and removed by recent_candidates.
      map[lower_case(info.target)].push_back(info.aumid);
    }
  }
  return map;
}

void scan_shortcut_app_ids(WakeReceiver wake, const std::function<std::vector<std::string>()>& folders,
                           const std::function<void()>& published) {
  (void)platform::co_initialize_ex(kApartmentThreaded);
  (void)platform::begin_background_mode();
  do {
    wake.drain();
    const auto start = std::chrono::steady_clock::now();
    publish_shortcut_app_ids(std::make_shared<const ShortcutAppIds>(scan_shortcut_folders(folders())));
    // Called after the publish, so answers worked out from here on find the new map.
    if (published) published();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    log_line(fmt::format("recent: shortcut AppIDs scanned in {} ms", ms));
  } while (wake.wait());
}

}  // namespace velmoth
