// Version resources of executables (GetFileVersionInfoSizeW, GetFileVersionInfoW,
// VerQueryValueW): the block is opaque to callers, who ask it for values by sub-block path.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmoth::platform {

// GetFileVersionInfoSizeW: the size of the file's version block; 0 when it has none.
std::uint32_t get_file_version_info_size(const std::string& path);
// GetFileVersionInfoW into a buffer of that size; none on failure.
std::optional<std::vector<std::uint8_t>> get_file_version_info(const std::string& path, std::uint32_t size);
// VerQueryValueW: the value at `sub_block` ("\VarFileInfo\Translation": pairs of 16-bit
// language and code page; "\StringFileInfo\040904b0\FileDescription": UTF-16 text with its
// NUL); none when the block has no such value.
std::optional<std::span<const std::uint8_t>> ver_query_value(std::span<const std::uint8_t> block,
                                                             const std::string& sub_block);

}  // namespace velmoth::platform
