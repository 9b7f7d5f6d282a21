// Live window thumbnails composed by the desktop window manager: a thumbnail draws one window
// (the source) scaled into a rectangle of another (the destination), over that window's own
// content, at an opacity, until it is unregistered or either window goes away.
#pragma once

#include <cstdint>
#include <expected>

#include "platform/com.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform {

// An HTHUMBNAIL; 0 is never a registered thumbnail.
using Hthumbnail = std::int64_t;

// DWM_THUMBNAIL_PROPERTIES.dwFlags: which members of DwmThumbnailProperties are applied.
inline constexpr std::uint32_t kDWM_TNP_RECTDESTINATION = 0x1;
inline constexpr std::uint32_t kDWM_TNP_RECTSOURCE = 0x2;
inline constexpr std::uint32_t kDWM_TNP_OPACITY = 0x4;
inline constexpr std::uint32_t kDWM_TNP_VISIBLE = 0x8;
inline constexpr std::uint32_t kDWM_TNP_SOURCECLIENTAREAONLY = 0x10;

struct DwmThumbnailProperties {
  std::uint32_t flags = 0;
  Rect destination{};  // in the destination window, relative to its client area
  Rect source{};       // the part of the source shown; the whole window unless given
  std::uint8_t opacity = 255;
  bool visible = false;
  bool source_client_area_only = false;
};

struct ThumbnailSize {
  std::int32_t cx = 0;
  std::int32_t cy = 0;
};

// DwmRegisterThumbnail: `destination` must be a top-level window of the calling process and
// `source` another top-level window; E_INVALIDARG otherwise.
std::expected<Hthumbnail, HResult> dwm_register_thumbnail(Hwnd destination, Hwnd source);
// DwmUnregisterThumbnail; E_INVALIDARG for a handle that is not registered.
HResult dwm_unregister_thumbnail(Hthumbnail thumbnail);
// DwmUpdateThumbnailProperties: applies the members named by `props.flags`.
HResult dwm_update_thumbnail_properties(Hthumbnail thumbnail, const DwmThumbnailProperties& props);
// DwmQueryThumbnailSourceSize: the source window's size; an error once the source is gone.
std::expected<ThumbnailSize, HResult> dwm_query_thumbnail_source_size(Hthumbnail thumbnail);

}  // namespace velmoth::platform
