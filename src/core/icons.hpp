// Icons to PNG: the image of a shell item and an icon handle, turned from Windows'
// premultiplied blue-green-red-alpha pixels into straight RGBA and encoded as PNG.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/png.hpp"
#include "core/com_workers.hpp"
#include "platform/shell_image.hpp"

namespace velmoth {

// The image of a file, folder or app path at `size` px with image-factory `flags` (the
// bitmap's own size wins under SIIGBF_BIGGERSIZEOK). Runs on the STA worker.
std::optional<PngBytes> shell_item_png(const std::string& path, int size, std::uint32_t flags);

// The icon drawn at size x size; the caller keeps ownership of the icon.
std::optional<PngBytes> icon_png(platform::Hicon icon, int size);

// In place, 4 bytes per pixel: premultiplied BGRA to straight RGBA (rounded); a picture whose
// alpha is 0 everywhere has none and becomes opaque.
void rgba_from_bgra(std::vector<std::uint8_t>& pixels);

// The shelf's thumbnail job for the STA worker: 256 px, SIIGBF_BIGGERSIZEOK, answered
// through `reply`; dropped unrun, it answers none.
ComJob shell_thumb_job(std::string path, std::shared_ptr<com_detail::Reply<std::optional<PngBytes>>> reply);

}  // namespace velmoth
