// The desktop wallpaper object over the desk: monitors in the desk's order, their ids made from
// the device names, the pictures, position and colour from the scenario or the controls; with no
// picture chosen, the procedural wallpaper's file (desk/wallpaper_file).
#include "platform/desktop_wallpaper.hpp"

#include <algorithm>
#include <set>

#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/state.hpp"
#include "platform/standin/desk/wallpaper_file.hpp"

namespace velmoth::platform {
namespace {

using desk::d;
using desk::Desk;
using desk::lock;

// "\\.\DISPLAY2" -> "\\?\DISPLAY#DISPLAY2#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}", the shape of
// the device-interface paths Windows hands out.
std::string monitor_id(const std::string& device) {
  std::string name = device.starts_with("\\\\.\\") ? device.substr(4) : device;
  return "\\\\?\\DISPLAY#" + name + "#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
}

const desk::Monitor* monitor_of(const Desk& k, std::string_view id) {
  for (const auto& m : k.monitors)
    if (monitor_id(m.device) == id) return &m;
  return nullptr;
}

// What a monitor shows: the picture chosen for it or for every monitor, else the procedural
// wallpaper's file, which is written (outside the lock) before its path is answered the first
// time; once it was in place, a file deleted since is left deleted.
struct Shown {
  std::string path;
  std::optional<desk::WallpaperFile> drawn;
};

Shown picture_of(const Desk& k, const desk::Monitor& m) {
  if (const auto it = k.monitor_wallpapers.find(m.device); it != k.monitor_wallpapers.end())
    return Shown{it->second, std::nullopt};
  if (k.wallpaper_path) return Shown{*k.wallpaper_path, std::nullopt};
  desk::WallpaperFile file = desk::drawn_wallpaper_file(k, m);
  if (k.wallpaper_files_made.contains(file.path)) return Shown{file.path, std::nullopt};
  return Shown{file.path, std::move(file)};
}

// A file that cannot be written is still the wallpaper's path, as a wallpaper whose file went
// missing is on Windows; the failure is logged, and the next answer tries again.
std::string answer(const Shown& shown) {
  if (shown.drawn && desk::ensure_wallpaper_file(*shown.drawn)) {
    auto l = lock();
    d().wallpaper_files_made.insert(shown.path);
  }
  return shown.path;
}

class DeskWallpaper final : public DesktopWallpaper {
 public:
  std::expected<std::uint32_t, HResult> monitor_device_path_count() override {
    auto l = lock();
    return static_cast<std::uint32_t>(d().monitors.size());
  }
  std::expected<std::string, HResult> monitor_device_path_at(std::uint32_t index) override {
    auto l = lock();
    const Desk& k = d();
    if (index >= k.monitors.size()) return std::unexpected(kE_INVALIDARG);
    return monitor_id(k.monitors[index].device);
  }
  std::expected<Rect, HResult> monitor_rect(std::string_view id) override {
    auto l = lock();
    const desk::Monitor* m = monitor_of(d(), id);
    if (m == nullptr) return std::unexpected(kE_INVALIDARG);
    return m->rect;
  }
  std::expected<std::string, HResult> wallpaper(std::optional<std::string_view> id) override {
    Shown shown;
    {
      auto l = lock();
      const Desk& k = d();
      if (id) {
        const desk::Monitor* m = monitor_of(k, *id);
        if (m == nullptr) return std::unexpected(kE_INVALIDARG);
        shown = picture_of(k, *m);
      } else {
        std::set<std::string> paths;
        for (const auto& m : k.monitors) {
          shown = picture_of(k, m);
          paths.insert(shown.path);
        }
        if (paths.size() != 1) return std::unexpected(kE_FAIL);
      }
    }
    return answer(shown);
  }
  std::expected<std::uint32_t, HResult> position() override {
    auto l = lock();
    return d().wallpaper_position;
  }
  std::expected<ColorRef, HResult> background_color() override {
    auto l = lock();
    return d().background_color;
  }
};

}  // namespace

std::expected<std::unique_ptr<DesktopWallpaper>, HResult> create_desktop_wallpaper() {
  if (!com_apartment()) return std::unexpected(kCO_E_NOTINITIALIZED);
  {
    auto l = lock();
    if (d().fail_desktop_wallpaper) return std::unexpected(kE_FAIL);
  }
  return std::make_unique<DeskWallpaper>();
}

namespace desk::control {

void set_wallpaper(const std::string& path, const std::string& device) {
  auto l = lock();
  Desk& k = d();
  if (device.empty()) {
    k.wallpaper_path = path;
    k.monitor_wallpapers.clear();
  } else {
    k.monitor_wallpapers[device] = path;
  }
}

void set_wallpaper_position(std::uint32_t position) {
  auto l = lock();
  d().wallpaper_position = position;
}

void set_background_color(std::uint32_t colorref) {
  auto l = lock();
  d().background_color = colorref;
}

void fail_desktop_wallpaper(bool fails) {
  auto l = lock();
  d().fail_desktop_wallpaper = fails;
}

}  // namespace desk::control
}  // namespace velmoth::platform
