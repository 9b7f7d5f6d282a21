// Reading an app's automatic jump list: the file's name from the app id, and the pinned
// destinations of its `DestList` stream. The file is outside input: any bytes give a list
// (possibly empty), never a read past the data; offsets are worked out in 64 bits and the walk
// ends at the first entry that does not fit or would not move it forward.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth {

inline constexpr std::uint64_t kMaxJumpListBytes = 64ull << 20;  // a file this large is not read

// CRC-64 (reflected, polynomial 0x92C64265D32139A4, initial value all ones, no final
// exclusive-or) of the app id upper-cased in Unicode and encoded as UTF-16LE, as 16 lower-case
// hex digits, + ".automaticDestinations-ms".
std::string jump_list_file_name(std::string_view app_id);

struct PinnedDestination {
  std::int32_t pin = 0;
  std::string path;
  bool operator==(const PinnedDestination&) const = default;
};

// The pinned entries of a `DestList` stream of format 1, 3, 4 or 6, by pin position (equal
// positions in file order); nothing for any other format.
std::vector<PinnedDestination> parse_dest_list(std::span<const std::uint8_t> data);

// The whole file's bytes (a compound file) to the pinned drive and network paths, in pin
// order; nothing when the bytes are not a compound file with a `DestList` stream, or are
// kMaxJumpListBytes or more.
std::vector<std::string> pinned_paths_from_file(std::span<const std::uint8_t> file);

}  // namespace velmoth
