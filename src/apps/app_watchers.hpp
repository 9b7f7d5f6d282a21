// The apps service's threads as the bar set-up starts them, in its order: a `velmoth-watch` per
// shortcut folder, `velmoth-lnk-scan` (which the first ones wake), and the `velmoth-watch` that
// tells the dock about pin changes. Each answers the reason a thread could not be made; the
// set-up logs it and goes on.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace velmoth {

// Makes the wake channel and a watcher per folder of shortcut_folders(). When one cannot be
// made the others still start; the error is the first failure.
std::expected<void, std::string> start_shortcut_watchers();
// The scan thread with the channel's receiving end; the set-up's own sender is dropped, so the
// thread ends once every watcher has. After each scan the recent-documents cache is emptied,
// then `published` runs.
std::expected<void, std::string> start_shortcut_scan(std::function<void()> published = {});
// The pinned-taskbar watcher: `changed` after each burst of changes.
std::expected<void, std::string> start_pins_watcher(std::function<void()> changed);

}  // namespace velmoth
