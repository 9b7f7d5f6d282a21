/*
 * Names, draws and writes the pictures of the procedural wallpaper, in two separate steps. The
 * first reads the desk and packs the path, seed and rectangles into a record; the second works
 * from that record alone, so the slow drawing and disk work need nothing from the desk. A file
 * that already exists is taken as it is, without looking at its contents.
 */
#include "platform/standin/desk/wallpaper_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "base/log.hpp"
#include "base/png.hpp"
#include "platform/paths.hpp"
#include "platform/standin/desk/picture.hpp"
#include "platform/standin/desk/state.hpp"

namespace velmoth::platform::desk {
namespace {

// One writer at a time in this process; the paths whose failure was logged, so a refresh that
// asks again and again logs it once.
std::mutex g_write_mu;
std::set<std::string> g_failed;

std::string size_text(const Rect& r) { return std::to_string(r.width()) + "x" + std::to_string(r.height()); }

// Everything that changes the pixels is in the name. Seed 7 on a single 1920x1080 monitor gives
// hills_7_1920x1080.png; a second such monitor to its right gives
// hills_7_3840x1080_1920_0_1920x1080.png.
std::string file_name_of(std::uint32_t seed, const Rect& screen, const Rect& monitor) {
  std::string name = "hills_" + std::to_string(seed) + "_" + size_text(screen);
  if (monitor != screen)
    name += "_" + std::to_string(monitor.left - screen.left) + "_" +
            std::to_string(monitor.top - screen.top) + "_" + size_text(monitor);
  return name + ".png";
}

std::expected<void, std::string> write_file(const WallpaperFile& file, const std::string& host) {
  const Image img = wallpaper_part(file.screen, file.monitor, file.seed);
  std::vector<std::uint8_t> rgb;
  rgb.reserve(img.rgba.size() / 4 * 3);
  // Drops the fourth byte of each pixel. The range end &rgba[i + 3] is exclusive, and the loop
  // condition keeps it inside the buffer.
  for (std::size_t i = 0; i + 3 < img.rgba.size(); i += 4)
    rgb.insert(rgb.end(), &img.rgba[i], &img.rgba[i + 3]);
  const PngBytes png =
      encode_png_rgb(rgb, static_cast<std::uint32_t>(img.width), static_cast<std::uint32_t>(img.height));
  if (png.empty()) return std::unexpected(std::string("the picture could not be encoded"));
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ec);
  if (ec) return std::unexpected("cannot make its folder: " + ec.message());
  // The process id keeps two processes from writing the same partial file, and the shared folder
  // keeps the rename within one directory.
  const std::string part = host + "." + std::to_string(::getpid()) + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!out) {
      std::filesystem::remove(part, ec);
      return std::unexpected(std::string("cannot write it"));
    }
  }
  if (::rename(part.c_str(), host.c_str()) != 0) {
    // Saved first, because removing the partial file may change errno.
    const std::string why = std::strerror(errno);
    std::filesystem::remove(part, ec);
    return std::unexpected("cannot put it in place: " + why);
  }
  return {};
}

}  // namespace

WallpaperFile drawn_wallpaper_file(const Desk& k, const Monitor& m) {
  const Rect screen = virtual_screen(k);
  const std::string folder = machine_dir(k) + "/Windows/Web/Wallpaper/Dusk";
  return WallpaperFile{to_windows_path(folder + "/" + file_name_of(k.wallpaper_seed, screen, m.rect)),
                       k.wallpaper_seed, screen, m.rect};
}

std::expected<void, std::string> ensure_wallpaper_file(const WallpaperFile& file) {
  const std::string host = to_host_path(file.path);
  std::lock_guard<std::mutex> g(g_write_mu);
  std::error_code ec;
  if (std::filesystem::is_regular_file(host, ec)) return {};
  auto written = write_file(file, host);
  // The insert succeeds only for a path not yet in the set; a later success takes the path out, so
  // a new failure is logged again.
  if (!written && g_failed.insert(file.path).second)
    log_line("desk: the wallpaper " + file.path + " was not written: " + written.error());
  if (written) g_failed.erase(file.path);
  return written;
}

}  // namespace velmoth::platform::desk
