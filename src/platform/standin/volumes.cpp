// Drives and free space: C: is the host root, other letters are folders under the machine
// folder's drives/ (as paths.cpp maps them); sizes from statvfs, free space as the test control
// or the machine's drives/<letter>.free sets it.
#include "platform/volumes.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "platform/paths.hpp"
#include "platform/standin/internal.hpp"
#include "platform/standin/volumes_control.hpp"

namespace velmoth::platform {
namespace {

bool drive_folder_exists(char letter) {
  std::error_code ec;
  return std::filesystem::is_directory(
      standin::machine_folder_path() + "/drives/" + std::string(1, static_cast<char>(std::tolower(letter))),
      ec);
}

struct FreeSpaceSettings {
  std::mutex mutex;
  std::map<char, std::uint64_t> bytes;  // lower-case drive letter
};
FreeSpaceSettings& free_space_settings() {
  static FreeSpaceSettings s;
  return s;
}

// The free bytes `<machine>/drives/<letter>.free` gives the drive (one decimal number), read at
// every call so that every process of the machine sees the same figure; none without the file.
std::optional<std::uint64_t> machine_free_space(char letter) {
  const auto text = standin::read_host_file(
      standin::machine_folder_path() + "/drives/" + std::string(1, letter) + ".free", 32, false);
  if (!text) return std::nullopt;
  std::uint64_t bytes = 0;
  const char* first = text->data();
  const char* last = first + text->size();
  while (last > first && std::isspace(static_cast<unsigned char>(last[-1]))) --last;
  const auto [end, ec] = std::from_chars(first, last, bytes);
  if (ec != std::errc() || end != last) return std::nullopt;
  return bytes;
}

// The drive letter of a Windows-form path, lower case; none for a UNC path.
std::optional<char> drive_of(std::string_view path) {
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0])))
    return std::nullopt;
  return static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
}

}  // namespace

namespace standin {
void set_free_space(char letter, std::optional<std::uint64_t> bytes) {
  auto& s = free_space_settings();
  std::lock_guard lock(s.mutex);
  const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  if (bytes)
    s.bytes[key] = *bytes;
  else
    s.bytes.erase(key);
}
}  // namespace standin

std::uint32_t get_logical_drives() {
  std::uint32_t bits = 1u << 2;  // C:
  for (char letter = 'a'; letter <= 'z'; ++letter)
    if (letter != 'c' && drive_folder_exists(letter)) bits |= 1u << (letter - 'a');
  return bits;
}

std::uint32_t get_drive_type(std::string_view root) {
  if (root.size() < 2 || root[1] != ':' || !std::isalpha(static_cast<unsigned char>(root[0])))
    return kDRIVE_NO_ROOT_DIR;
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(root[0])));
  if (letter == 'c' || drive_folder_exists(letter)) return kDRIVE_FIXED;
  return kDRIVE_NO_ROOT_DIR;
}

std::optional<DiskFreeSpace> get_disk_free_space(std::string_view folder) {
  struct statvfs s {};
  if (statvfs(to_host_path(folder).c_str(), &s) != 0) return std::nullopt;
  DiskFreeSpace d;
  d.free_to_caller = static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
  d.total_free = static_cast<std::uint64_t>(s.f_bfree) * s.f_frsize;
  d.total = static_cast<std::uint64_t>(s.f_blocks) * s.f_frsize;
  if (const auto drive = drive_of(folder)) {
    std::optional<std::uint64_t> bytes;
    {
      auto& set = free_space_settings();
      std::lock_guard lock(set.mutex);
      if (auto it = set.bytes.find(*drive); it != set.bytes.end()) bytes = it->second;
    }
    if (!bytes) bytes = machine_free_space(*drive);
    if (bytes) d.free_to_caller = d.total_free = std::min(*bytes, d.total);
  }
  return d;
}

}  // namespace velmoth::platform
