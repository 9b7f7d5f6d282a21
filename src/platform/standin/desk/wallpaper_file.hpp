// The procedural wallpaper as a picture file of the simulated machine, as a real machine's
// wallpaper is one: PNG files under the Windows folder's Web\Wallpaper\Dusk of the desk's
// machine folder, one per seed, screen and monitor, holding exactly the pixels the screen
// picture draws behind that monitor's windows. A file is written the first time it is asked
// for and kept (its last-write time stays, as a wallpaper file's does).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "platform/win_types.hpp"

namespace velmoth::platform::desk {

struct Desk;
struct Monitor;

// Everything one file is made from.
struct WallpaperFile {
  std::string path;  // Windows form
  std::uint32_t seed = 0;
  Rect screen{};   // the rectangle around every monitor
  Rect monitor{};  // the part the file shows
};

// The file of the procedural wallpaper behind `m` (caller holds the lock; writes nothing).
WallpaperFile drawn_wallpaper_file(const Desk& k, const Monitor& m);
// Draws and writes the file unless it is there already; never called with the lock held. Two
// callers at once (in this process or another) each find a whole file or none: it is written
// beside its place and renamed into it.
std::expected<void, std::string> ensure_wallpaper_file(const WallpaperFile& file);

}  // namespace velmoth::platform::desk
