// Drives and their free space, in the shape of GetLogicalDrives, GetDriveTypeW and
// GetDiskFreeSpaceExW. Stand-in: drive C: is the host root; every other letter with a folder
// under the machine folder's drives/ is a drive too (paths.hpp); sizes come from statvfs on
// the folder the drive maps to. A machine folder's `drives/<letter>.free` (one decimal number,
// as a test writes it for a program it starts) sets the bytes free on that drive for every
// process, never above the drive's size; volumes_control.hpp sets it within one process.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmoth::platform {

// GetLogicalDrives: bit 0 is A:, bit 2 is C:, ...
std::uint32_t get_logical_drives();

// GetDriveTypeW's answers.
inline constexpr std::uint32_t kDRIVE_UNKNOWN = 0;
inline constexpr std::uint32_t kDRIVE_NO_ROOT_DIR = 1;
inline constexpr std::uint32_t kDRIVE_REMOVABLE = 2;
inline constexpr std::uint32_t kDRIVE_FIXED = 3;
inline constexpr std::uint32_t kDRIVE_REMOTE = 4;
inline constexpr std::uint32_t kDRIVE_CDROM = 5;
// `root` is a drive root such as "C:\".
std::uint32_t get_drive_type(std::string_view root);

struct DiskFreeSpace {
  std::uint64_t free_to_caller = 0;  // bytes available to this user (quotas applied)
  std::uint64_t total = 0;           // bytes of the drive as this user sees it
  std::uint64_t total_free = 0;      // bytes free on the drive
};
// GetDiskFreeSpaceExW on a folder (a drive root or any folder on the drive); nothing on failure.
std::optional<DiskFreeSpace> get_disk_free_space(std::string_view folder);

}  // namespace velmoth::platform
