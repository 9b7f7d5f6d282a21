// The shortcut AppID map: for every shortcut under the Start-menu and pinned-taskbar folders
// that declares an app id, its lower-cased target path leads to that id (all ids of all
// shortcuts with that target, in scan order, duplicates kept). The recent-files service finds
// an executable's app ids here.
//
// The thread `velmoth-lnk-scan` builds the map at start and again after each wake-up from the
// folder watchers (a burst of wake-ups costs one scan). A built map is never changed: it is
// published as a snapshot that readers keep as long as they hold it. The walk remembers the
// folders it has read and goes at most kMaxShortcutDepth below a root, so folder links that
// form a loop cannot keep it busy.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "apps/wake_channel.hpp"

namespace velmoth {

using ShortcutAppIds = std::unordered_map<std::string, std::vector<std::string>>;

// The current snapshot; null until the first scan has been published.
std::shared_ptr<const ShortcutAppIds> shortcut_app_ids();
// Replaces the snapshot (the scan does; tests too).
void publish_shortcut_app_ids(std::shared_ptr<const ShortcutAppIds> map);

// One walk over `folders` (depth first, last folder first). Needs COM on the calling thread.
ShortcutAppIds scan_shortcut_folders(const std::vector<std::string>& folders);

// The thread body: scans `folders()` at once and after every wake-up until every sender has
// gone; `published` runs after each publication (the recent-files cache is emptied there).
// Each scan logs "recent: shortcut AppIDs scanned in {} ms".
void scan_shortcut_app_ids(WakeReceiver wake, const std::function<std::vector<std::string>()>& folders,
                           const std::function<void()>& published = {});

}  // namespace velmoth
