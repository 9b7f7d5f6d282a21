/*
 * Reads named streams out of a compound file image by following chains of sector numbers. open
 * checks the header, gathers the FAT's sector numbers from the header and the DIFAT chain, and
 * copies the whole FAT into memory; stream then walks the directory and picks chain for large
 * streams or mini_chain for small ones. Both chain readers bound their steps by the size of their
 * table, so a loop ends in failure. The object keeps a span and not a copy, so the caller's bytes
 * must outlive it.
 */
#include "platform/standin/compound_file.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"

namespace velmoth::platform::standin {
namespace {

constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA;  // sector numbers above are markers
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::size_t kHeaderFatSlots = 109;
constexpr std::size_t kEntry = 128;
constexpr std::uint64_t kMiniSector = 64;
constexpr std::array<std::uint8_t, 8> kSignature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Little-endian, with no bounds check here: each caller has to make sure that at + 1 lies inside
// the data, or at + 3 for u32.
std::uint16_t u16(std::span<const std::uint8_t> d, std::uint64_t at) {
  return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}
std::uint32_t u32(std::span<const std::uint8_t> d, std::uint64_t at) {
  return static_cast<std::uint32_t>(u16(d, at)) | static_cast<std::uint32_t>(u16(d, at + 2)) << 16;
}

// Surrogate halves are compared as they stand, because one half alone has no upper case.
char32_t upper_unit(char16_t c) {
  return c >= 0xD800 && c <= 0xDFFF ? c : upper_case(static_cast<char32_t>(c));
}

bool same_name(std::span<const std::uint8_t> entry, std::u16string_view name) {
  // The stored length is in bytes and counts the terminating zero unit, so "ab" is stored as 6 and
  // 6 / 2 - 1 gives 2. The cap of 64 keeps the loop inside the entry's name field.
  const std::uint16_t bytes = u16(entry, 64);
  if (bytes < 2 || bytes > 64 || bytes % 2 != 0 || static_cast<std::size_t>(bytes / 2 - 1) != name.size())
    return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (upper_unit(u16(entry, 2 * i)) != upper_unit(name[i])) return false;
  return true;
}

}  // namespace

std::optional<CompoundFile> CompoundFile::open(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 512 || !std::equal(kSignature.begin(), kSignature.end(), bytes.begin()))
    return std::nullopt;
  if (u16(bytes, 28) != 0xFFFE || u16(bytes, 32) != 6) return std::nullopt;
  const std::uint16_t major = u16(bytes, 26);
  const std::uint16_t shift = u16(bytes, 30);
  if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return std::nullopt;
  CompoundFile file(bytes);
  file.sector_size_ = 1u << shift;
  file.version4_ = major == 4;
  file.first_directory_ = u32(bytes, 48);
  file.mini_cutoff_ = u32(bytes, 56);
  file.first_mini_fat_ = u32(bytes, 60);

  // The FAT's sectors: the header's slots, then the DIFAT chain. No file has more FAT sectors
  // than sectors, which bounds both loops.
  const std::uint64_t sectors = bytes.size() / file.sector_size_;
  const std::uint64_t fat_sectors = u32(bytes, 44);
  if (fat_sectors > sectors) return std::nullopt;
  std::vector<std::uint32_t> fat_ids;
  for (std::size_t i = 0; i < kHeaderFatSlots && fat_ids.size() < fat_sectors; ++i)
    fat_ids.push_back(u32(bytes, 76 + 4 * i));
  std::uint32_t difat = u32(bytes, 68);
  // The last slot of a DIFAT sector holds the number of the next one, so a 512-byte sector lists
  // 128 - 1 = 127 FAT sectors.
  const std::uint32_t per_difat = file.sector_size_ / 4 - 1;
  for (std::uint64_t hops = 0; fat_ids.size() < fat_sectors; ++hops) {
    if (difat > kMaxRegular || hops >= sectors) return std::nullopt;
    // Sector 0 begins after the header, which takes up one whole sector: with 512-byte sectors,
    // sector 2 starts at 3 * 512 = 1536. Widening first keeps a large number from wrapping.
    const std::uint64_t at = (static_cast<std::uint64_t>(difat) + 1) * file.sector_size_;
    if (at + file.sector_size_ > bytes.size()) return std::nullopt;
    for (std::uint32_t i = 0; i < per_difat && fat_ids.size() < fat_sectors; ++i)
      fat_ids.push_back(u32(bytes, at + 4 * i));
    difat = u32(bytes, at + 4 * per_difat);
  }
  file.fat_.reserve(fat_ids.size() * (file.sector_size_ / 4));
  for (std::uint32_t id : fat_ids) {
    const std::uint64_t at = (static_cast<std::uint64_t>(id) + 1) * file.sector_size_;
    if (id > kMaxRegular || at + file.sector_size_ > bytes.size()) return std::nullopt;
    for (std::uint32_t i = 0; i < file.sector_size_ / 4; ++i) file.fat_.push_back(u32(bytes, at + 4 * i));
  }
  return file;
}

// The sectors of the chain from `start`, at most `limit` bytes. A sector past the end of the
// data or the FAT, or a chain longer than the FAT (a loop), gives none.
std::optional<std::vector<std::uint8_t>> CompoundFile::chain(std::uint32_t start, std::uint64_t limit) const {
  std::vector<std::uint8_t> out;
  std::uint32_t id = start;
  for (std::uint64_t steps = 0; id != kEndOfChain && out.size() < limit; ++steps) {
    // The first test also turns away the free and special markers, which lie above any index the
    // FAT has here. The second stops loops: a chain without repeats visits at most fat_.size()
    // sectors.
    if (id >= fat_.size() || steps >= fat_.size()) return std::nullopt;
    const std::uint64_t at = (static_cast<std::uint64_t>(id) + 1) * sector_size_;
    if (at + sector_size_ > bytes_.size()) return std::nullopt;
    // The last sector is cut to what is still wanted; a limit of 700 takes 512 bytes and then 188.
    const std::uint64_t take = std::min<std::uint64_t>(sector_size_, limit - out.size());
    out.insert(out.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at),
               bytes_.begin() + static_cast<std::ptrdiff_t>(at + take));
    id = fat_[id];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> CompoundFile::mini_chain(std::uint32_t start,
                                                                  std::uint64_t size) const {
  // One sector is enough, since the root is the directory's first entry.
  const auto directory = chain(first_directory_, sector_size_);
  if (!directory || directory->size() < kEntry) return std::nullopt;
  const std::span<const std::uint8_t> root(directory->data(), kEntry);
  // The mini stream lives in the root entry's chain; its size bounds what is read of it.
  const std::uint64_t mini_size = std::min<std::uint64_t>(u32(root, 120), bytes_.size());
  const auto mini = chain(u32(root, 116), mini_size);
  const auto mini_fat = chain(first_mini_fat_, bytes_.size());
  if (!mini || !mini_fat) return std::nullopt;
  const std::uint64_t entries = mini_fat->size() / 4;
  std::vector<std::uint8_t> out;
  std::uint32_t id = start;
  for (std::uint64_t steps = 0; id != kEndOfChain && out.size() < size; ++steps) {
    // Here the mini FAT is the table that bounds both the number and the steps. A file without a
    // mini FAT has zero entries, so a start other than the end marker fails.
    if (id >= entries || steps >= entries) return std::nullopt;
    const std::uint64_t at = id * kMiniSector;
    if (at + kMiniSector > mini->size()) return std::nullopt;
    const std::uint64_t take = std::min<std::uint64_t>(kMiniSector, size - out.size());
    out.insert(out.end(), mini->begin() + static_cast<std::ptrdiff_t>(at),
               mini->begin() + static_cast<std::ptrdiff_t>(at + take));
    id = u32(*mini_fat, 4ull * id);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> CompoundFile::stream(std::u16string_view name) const {
  // The directory is bounded by the file; each entry is 128 bytes.
  const auto directory = chain(first_directory_, bytes_.size());
  if (!directory || directory->size() < kEntry) return std::nullopt;
  const std::span<const std::uint8_t> dir(*directory);
  const std::uint64_t count = dir.size() / kEntry;
  auto entry = [&dir](std::uint64_t id) { return dir.subspan(id * kEntry, kEntry); };
  if (entry(0)[66] != 5) return std::nullopt;  // the first entry is the root

  // The root's children form a tree through their left and right siblings; a visited mark
  // keeps a tree that loops from running forever.
  std::vector<bool> seen(count, false);
  std::vector<std::uint32_t> stack{u32(entry(0), 76)};
  while (!stack.empty()) {
    const std::uint32_t id = stack.back();
    stack.pop_back();
    // Links to no entry, out of range or already visited are dropped here, so the pushes below
    // need no checks of their own.
    if (id == kNoStream || id >= count || seen[id]) continue;
    seen[id] = true;
    const auto e = entry(id);
    if (e[66] == 2 && same_name(e, name)) {
      // Version 3 sizes use the low 32 bits alone; the high half is ignored.
      std::uint64_t size =
          version4_ ? (static_cast<std::uint64_t>(u32(e, 124)) << 32 | u32(e, 120)) : u32(e, 120);
      // A claimed size beyond the file is cut to the file's length, which bounds what the chain
      // readers may collect.
      size = std::min<std::uint64_t>(size, bytes_.size());
      if (size == 0) return std::vector<std::uint8_t>{};
      // The header's cutoff decides where the start number points: with 4096, a stream of 4095
      // bytes counts in mini sectors and one of 4096 in regular sectors.
      if (size < mini_cutoff_) return mini_chain(u32(e, 116), size);
      return chain(u32(e, 116), size);
    }
    // Both siblings are followed whatever the name compares as, so a badly sorted tree still gives
    // its streams. The child link is not followed, which keeps the search directly below the root.
    stack.push_back(u32(e, 68));
    stack.push_back(u32(e, 72));
  }
  return std::nullopt;
}

}  // namespace velmoth::platform::standin
