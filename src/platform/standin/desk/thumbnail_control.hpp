// Control of the desk's window thumbnails (platform/dwm_thumbnail.hpp): tests read every
// registration as the desktop window manager holds it and make the calls fail.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dwm_thumbnail.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform::desk::control {

// One registered thumbnail: its windows and the properties last applied.
struct ThumbnailView {
  Hthumbnail handle = 0;
  Hwnd destination = 0;
  Hwnd source = 0;
  Rect rect{};  // destination rectangle, relative to the destination's client area
  std::uint8_t opacity = 255;
  bool visible = true;
  bool source_client_area_only = false;
  std::uint64_t updates = 0;  // successful DwmUpdateThumbnailProperties calls
};

// The registered thumbnails, oldest first.
std::vector<ThumbnailView> thumbnails();
// Registrations fail with E_FAIL while `on` (for the source `only`, or every one when 0).
void fail_thumbnail_registration(bool on, Hwnd only = 0);
// Drops every registration and fault (control::reset does too).
void reset_thumbnails();

}  // namespace velmoth::platform::desk::control
