// Writes compound files (version 3: 512-byte sectors, 64-byte mini sectors below 4,096 bytes)
// holding streams directly below the root storage. The simulated shell writes its jump lists
// with it, and tests write fixtures of every shape a reader must take. The writer is ours; it
// writes what a reader of the format expects (sorted sibling tree, FAT, mini FAT, mini stream).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmoth::platform::standin {

struct CompoundStream {
  std::u16string name;  // at most 31 UTF-16 units
  std::vector<std::uint8_t> bytes;
};

// The file's bytes; none when a name is too long or the file would need more FAT sectors than
// the header holds (about 7 MB of streams).
std::optional<std::vector<std::uint8_t>> write_compound_file(const std::vector<CompoundStream>& streams);

}  // namespace velmoth::platform::standin
