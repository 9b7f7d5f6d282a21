// Pictures the shell hands out: the image of a shell item (a file, folder or app, through the
// shell's image factory, read back with GetDIBits) and icon handles drawn with DrawIconEx.
// Pixels come as Windows leaves them in a 32-bit top-down DIB: blue, green, red, alpha, with
// premultiplied colour.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com.hpp"

namespace velmoth::platform {

// An icon handle, 0 for none.
using Hicon = std::int64_t;

// IShellItemImageFactory::GetImage flags.
inline constexpr std::uint32_t kSIIGBF_RESIZETOFIT = 0x0;
inline constexpr std::uint32_t kSIIGBF_BIGGERSIZEOK = 0x1;
inline constexpr std::uint32_t kSIIGBF_MEMORYONLY = 0x2;
inline constexpr std::uint32_t kSIIGBF_ICONONLY = 0x4;
inline constexpr std::uint32_t kSIIGBF_THUMBNAILONLY = 0x8;

// DrawIconEx flags.
inline constexpr std::uint32_t kDI_MASK = 0x1;
inline constexpr std::uint32_t kDI_IMAGE = 0x2;
inline constexpr std::uint32_t kDI_NORMAL = 0x3;

// A bitmap's pixels read as a 32-bit top-down DIB: width * height * 4 bytes.
struct DibPixels {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> bgra;
};

// SHCreateItemFromParsingName, IShellItemImageFactory::GetImage(size x size, flags), then the
// bitmap's pixels. With SIIGBF_BIGGERSIZEOK the bitmap may be larger or smaller than asked.
// Fails for a path that does not exist.
std::expected<DibPixels, HResult> shell_item_image(std::string_view path, int size, std::uint32_t flags);

// CreateIconIndirect from colour pixels (straight blue-green-red-alpha, width * height * 4)
// and an AND mask (one byte per pixel, non-zero = transparent). 0 when the sizes do not fit.
Hicon create_icon(int width, int height, std::vector<std::uint8_t> bgra, std::vector<std::uint8_t> mask);

// DestroyIcon: false for a handle that is not (or no longer) an icon.
bool destroy_icon(Hicon icon);
// CopyIcon: a new handle to a copy of the icon; 0 for a handle that is not an icon.
Hicon copy_icon(Hicon icon);

// DrawIconEx at 0,0 with width = height = size into a fresh zeroed 32-bit DIB section,
// returning its size * size * 4 bytes; none for an invalid icon or a size below 1.
std::optional<std::vector<std::uint8_t>> draw_icon_ex(Hicon icon, int size, std::uint32_t flags);

inline constexpr std::uint32_t kSHGFI_USEFILEATTRIBUTES = 0x10;
inline constexpr std::uint32_t kSHGFI_ICON = 0x100;
inline constexpr std::uint32_t kFILE_ATTRIBUTE_NORMAL = 0x80;

// SHGetFileInfoW(name, attributes, SHGFI_ICON | flags) at the shell's large-icon size (32 px):
// the icon handle, which the caller destroys; 0 for none. With SHGFI_USEFILEATTRIBUTES the file
// need not exist: the icon registered for the name's extension.
// Stand-in: the drawn document picture of the extension (folder and program pictures for those).
Hicon sh_get_file_info_icon(std::string_view name, std::uint32_t attributes, std::uint32_t flags);

// ExtractIconExW(file, -1, ...): how many icons the file holds; 0 for none or no such file.
// Stand-in: a path with a registered picture (a simulated program) holds one, other files none.
std::uint32_t extract_icon_count(std::string_view file);

}  // namespace velmoth::platform
