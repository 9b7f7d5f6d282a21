// The Screenshots-folder watcher: while `shotShelf` is on, every new picture saved in the
// user's Screenshots folder is handed to the shelf intake. One thread, `velmoth-watch`, started
// once per process the first time the switch is turned on, waits for name changes in the
// folder, lets a burst settle for 400 ms, then lists the folder and hands over the pictures
// (png, jpg, jpeg, bmp, gif, webp; not empty) written at or after the moment the switch was
// last turned on and not handed over since.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth {
struct CoreServices;
}

namespace velmoth::shelf {

// Empties the set of names already handed over (set_shot_shelf calls it when turned on).
void forget_seen_files();

// Resolves the Screenshots folder and starts `velmoth-watch`; logs
// "screenshots: no Screenshots folder" or "watch: thread failed: {}" instead.
void screenshots_watch_start(CoreServices& app);

// One scan of `folder` as the watcher makes it: the full paths of the pictures to hand over,
// in listing order, each name added to the set as it is chosen.
std::vector<std::string> screenshots_scan(std::string_view folder, std::uint64_t threshold_ms);

// Whether a name has a picture extension (compared lower-cased).
bool is_picture_name(std::string_view name);

}  // namespace velmoth::shelf
