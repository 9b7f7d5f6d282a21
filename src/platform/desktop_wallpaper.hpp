// The desktop wallpaper object (IDesktopWallpaper): the monitors by their device paths, the
// picture each one shows, how pictures are placed and the background colour around them.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform {

// DESKTOP_WALLPAPER_POSITION.
inline constexpr std::uint32_t kDWPOS_CENTER = 0;
inline constexpr std::uint32_t kDWPOS_TILE = 1;
inline constexpr std::uint32_t kDWPOS_STRETCH = 2;
inline constexpr std::uint32_t kDWPOS_FIT = 3;
inline constexpr std::uint32_t kDWPOS_FILL = 4;
inline constexpr std::uint32_t kDWPOS_SPAN = 5;

// COLORREF: red in the lowest byte, then green, then blue.
using ColorRef = std::uint32_t;
inline constexpr ColorRef rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<ColorRef>(r) | (static_cast<ColorRef>(g) << 8) | (static_cast<ColorRef>(b) << 16);
}

class DesktopWallpaper {
 public:
  virtual ~DesktopWallpaper() = default;
  // GetMonitorDevicePathCount.
  virtual std::expected<std::uint32_t, HResult> monitor_device_path_count() = 0;
  // GetMonitorDevicePathAt: the monitor's id as UTF-8 (a text that is not valid UTF-16 comes
  // back empty, as the caller's conversion would leave it).
  virtual std::expected<std::string, HResult> monitor_device_path_at(std::uint32_t index) = 0;
  // GetMonitorRECT: the whole monitor in physical pixels.
  virtual std::expected<Rect, HResult> monitor_rect(std::string_view monitor_id) = 0;
  // GetWallpaper: the picture's path, empty for a plain colour. Without a monitor: the picture
  // common to all monitors, failing when they show different ones.
  virtual std::expected<std::string, HResult> wallpaper(std::optional<std::string_view> monitor_id) = 0;
  // GetPosition: a DWPOS_ value.
  virtual std::expected<std::uint32_t, HResult> position() = 0;
  // GetBackgroundColor.
  virtual std::expected<ColorRef, HResult> background_color() = 0;
};

// CoCreateInstance(CLSID_DesktopWallpaper, IID_IDesktopWallpaper): CO_E_NOTINITIALIZED on a
// thread without COM.
std::expected<std::unique_ptr<DesktopWallpaper>, HResult> create_desktop_wallpaper();

}  // namespace velmoth::platform
