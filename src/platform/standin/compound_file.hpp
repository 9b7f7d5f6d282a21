// A reader of compound files (structured storage, versions 3 and 4) held in memory: the root
// storage's streams by name. The bytes are outside input, so every sector number, chain and
// size is checked against the data before it is used: a chain that leaves the file, loops or
// runs longer than the FAT, and a directory tree that loops, end the read instead of reading
// past the data. Offsets are worked out in 64 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velmoth::platform::standin {

class CompoundFile {
 public:
  // None when the bytes are not a compound file (signature, byte order, sector sizes) or its
  // FAT cannot be read.
  static std::optional<CompoundFile> open(std::span<const std::uint8_t> bytes);

  // The stream of that name directly below the root (names compared in upper case, as the
  // format orders them); none when there is none or its directory cannot be read. A chain
  // shorter than the stream's size gives the bytes it has.
  std::optional<std::vector<std::uint8_t>> stream(std::u16string_view name) const;

 private:
  explicit CompoundFile(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::optional<std::vector<std::uint8_t>> chain(std::uint32_t start, std::uint64_t limit) const;
  std::optional<std::vector<std::uint8_t>> mini_chain(std::uint32_t start, std::uint64_t size) const;

  std::span<const std::uint8_t> bytes_;
  std::uint32_t sector_size_ = 512;
  std::uint32_t first_directory_ = 0;
  std::uint32_t first_mini_fat_ = 0;
  std::uint32_t mini_cutoff_ = 4096;
  bool version4_ = false;
  std::vector<std::uint32_t> fat_;
};

}  // namespace velmoth::platform::standin
