// Drives and free space: C: is the host root, other letters are folders under the machine
// folder's drives/ (as paths.cpp maps them); sizes from statvfs.
#include "platform/volumes.hpp"

#include <sys/statvfs.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "platform/paths.hpp"
#include "platform/standin/internal.hpp"

namespace velmoth::platform {
namespace {

bool drive_folder_exists(char letter) {
  std::error_code ec;
  return std::filesystem::is_directory(
      standin::machine_folder_path() + "/drives/" + std::string(1, static_cast<char>(std::tolower(letter))),
      ec);
}

}  // namespace

std::uint32_t get_logical_drives() {
  std::uint32_t bits = 1u << 2;  // C:
  for (char letter = 'a'; letter <= 'z'; ++letter)
    if (letter != 'c' && drive_folder_exists(letter)) bits |= 1u << (letter - 'a');
  return bits;
}

std::uint32_t get_drive_type(std::string_view root) {
  if (root.size() < 2 || root[1] != ':' || !std::isalpha(static_cast<unsigned char>(root[0])))
    return DRIVE_NO_ROOT_DIR;
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(root[0])));
  if (letter == 'c' || drive_folder_exists(letter)) return DRIVE_FIXED;
  return DRIVE_NO_ROOT_DIR;
}

std::optional<DiskFreeSpace> get_disk_free_space(std::string_view folder) {
  struct statvfs s {};
  if (statvfs(to_host_path(folder).c_str(), &s) != 0) return std::nullopt;
  DiskFreeSpace d;
  d.free_to_caller = static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
  d.total_free = static_cast<std::uint64_t>(s.f_bfree) * s.f_frsize;
  d.total = static_cast<std::uint64_t>(s.f_blocks) * s.f_frsize;
  return d;
}

}  // namespace velmoth::platform
