/*
 * Lays out a compound file in two passes: first it gives every stream and table its sector numbers
 * by growing the FAT in memory, then it allocates the output once and copies each part to its
 * place. Streams below the cutoff are packed into the mini stream, which hangs off the root entry;
 * larger ones get regular sectors. The order of the chain calls fixes the order of sectors in the
 * file, and the FAT must come last because its size depends on all the others.
 */
#include "platform/standin/compound_file_writer.hpp"

#include <algorithm>
#include <array>
#include <numeric>

#include "base/text.hpp"

namespace velmoth::platform::standin {
namespace {

constexpr std::size_t kSector = 512;
constexpr std::size_t kMiniSector = 64;
constexpr std::size_t kMiniCutoff = 4096;
constexpr std::size_t kHeaderFatSlots = 109;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

// Little-endian, and the bytes must already exist: out is never grown here.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Rounds up: 65 bytes in units of 64 take 2, and 0 bytes take none.
std::size_t sectors_for(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit; }

// Directory order: shorter names first, then by upper-cased units.
bool name_less(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto ua = static_cast<char16_t>(a[i] < 0xD800 ? upper_case(a[i]) : a[i]);
    const auto ub = static_cast<char16_t>(b[i] < 0xD800 ? upper_case(b[i]) : b[i]);
    if (ua != ub) return ua < ub;
  }
  return false;
}

// Links are indexes into the directory vector, which are also the entry numbers written to the
// file.
struct Entry {
  std::u16string name;
  std::uint8_t type = 0;  // 2 stream, 5 root
  std::uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  std::uint32_t start = kEndOfChain;
  std::uint64_t size = 0;
};

// A balanced tree over the sorted ids [from, to); answers its root.
std::uint32_t build_tree(std::vector<Entry>& dir, const std::vector<std::uint32_t>& sorted, std::size_t from,
                         std::size_t to) {
  if (from >= to) return kNoStream;
  // With two ids left the middle is the second, so the first becomes its left child; an empty
  // range gives the no-stream marker, which ends the branch.
  const std::size_t mid = from + (to - from) / 2;
  const std::uint32_t id = sorted[mid];
  dir[id].left = build_tree(dir, sorted, from, mid);
  dir[id].right = build_tree(dir, sorted, mid + 1, to);
  return id;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> write_compound_file(const std::vector<CompoundStream>& streams) {
  std::vector<Entry> dir(1);
  dir[0].name = u"Root Entry";
  dir[0].type = 5;
  for (const auto& s : streams) {
    // The name field has 64 bytes, that is 31 units and a terminating zero.
    if (s.name.empty() || s.name.size() > 31) return std::nullopt;
    dir.push_back({s.name, 2, kNoStream, kNoStream, kNoStream, kEndOfChain, s.bytes.size()});
  }

  // The mini stream: every small stream, each padded to whole mini sectors.
  std::vector<std::uint8_t> mini;
  std::vector<std::uint32_t> mini_fat;
  // Regular sectors, in order: big streams, then the directory, the mini FAT, the mini stream.
  std::vector<std::uint32_t> fat;
  // Appends one chain of count sectors and returns its first number. While an entry is being
  // pushed, fat.size() is its own index, so adding 1 names the next sector: three sectors on an
  // empty FAT become 1, 2, end. A count of zero adds nothing and returns the end marker.
  auto chain = [&fat](std::size_t count) {
    const auto first = static_cast<std::uint32_t>(fat.size());
    for (std::size_t i = 0; i < count; ++i)
      fat.push_back(i + 1 == count ? kEndOfChain : static_cast<std::uint32_t>(fat.size() + 1));
    return count == 0 ? kEndOfChain : first;
  };

  // The pointers refer into the caller's streams, which stay untouched until the copy further
  // down.
  std::vector<std::pair<std::uint32_t, const std::vector<std::uint8_t>*>> big;  // first sector, bytes
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const auto& bytes = streams[i].bytes;
    // Entry 0 is the root, so stream i sits at i + 1. The reference holds because dir no longer
    // grows.
    auto& e = dir[i + 1];
    // An empty stream keeps the end marker as its start and takes no sector of either kind.
    if (bytes.empty()) continue;
    if (bytes.size() < kMiniCutoff) {
      const std::size_t count = sectors_for(bytes.size(), kMiniSector);
      e.start = static_cast<std::uint32_t>(mini_fat.size());
      for (std::size_t k = 0; k < count; ++k)
        mini_fat.push_back(k + 1 == count ? kEndOfChain : static_cast<std::uint32_t>(mini_fat.size() + 1));
      mini.insert(mini.end(), bytes.begin(), bytes.end());
      // Padding after each stream keeps the next one on a mini sector boundary: 100 bytes take two
      // mini sectors and grow the stream to 128.
      mini.resize(mini_fat.size() * kMiniSector, 0);
    } else {
      e.start = chain(sectors_for(bytes.size(), kSector));
      big.emplace_back(e.start, &bytes);
    }
  }

  std::vector<std::uint32_t> sorted(dir.size() - 1);
  // Numbering starts at 1 to leave the root out of the sibling tree.
  std::iota(sorted.begin(), sorted.end(), 1u);
  std::sort(sorted.begin(), sorted.end(),
            [&dir](std::uint32_t a, std::uint32_t b) { return name_less(dir[a].name, dir[b].name); });
  dir[0].child = build_tree(dir, sorted, 0, sorted.size());

  // Four entries fit in a sector, so the root and four streams need 640 bytes and thus two
  // sectors.
  const std::size_t dir_sectors = sectors_for(dir.size() * 128, kSector);
  const std::uint32_t dir_start = chain(dir_sectors);
  const std::size_t mini_fat_sectors = sectors_for(mini_fat.size() * 4, kSector);
  const std::uint32_t mini_fat_start = chain(mini_fat_sectors);
  const std::uint32_t mini_start = chain(sectors_for(mini.size(), kSector));
  // The root entry carries the mini stream's start and size, which is where a reader finds it.
  dir[0].start = mini_start;
  dir[0].size = mini.size();

  // FAT sectors go last; they count themselves.
  std::size_t fat_sectors = 0;
  while (fat_sectors * (kSector / 4) < fat.size() + fat_sectors) ++fat_sectors;
  // The loop above adds sectors until the FAT also covers itself: 127 used entries fit in one FAT
  // sector, 128 need two. This writer makes no DIFAT sectors, so the header's slots are the limit.
  if (fat_sectors > kHeaderFatSlots) return std::nullopt;
  const auto fat_start = static_cast<std::uint32_t>(fat.size());
  for (std::size_t i = 0; i < fat_sectors; ++i) fat.push_back(kFatSector);

  // The extra sector is the header, and the zero fill supplies the padding that the copies below
  // leave out.
  std::vector<std::uint8_t> out((1 + fat.size()) * kSector, 0);
  static constexpr std::array<std::uint8_t, 8> kSignature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(kSignature.begin(), kSignature.end(), out.begin());
  put16(out, 24, 0x003E);
  put16(out, 26, 0x0003);
  put16(out, 28, 0xFFFE);
  put16(out, 30, 9);
  put16(out, 32, 6);
  put32(out, 44, static_cast<std::uint32_t>(fat_sectors));
  put32(out, 48, dir_start);
  put32(out, 56, kMiniCutoff);
  put32(out, 60, mini_fat_sectors == 0 ? kEndOfChain : mini_fat_start);
  put32(out, 64, static_cast<std::uint32_t>(mini_fat_sectors));
  put32(out, 68, kEndOfChain);
  for (std::size_t i = 0; i < kHeaderFatSlots; ++i)
    put32(out, 76 + 4 * i, i < fat_sectors ? static_cast<std::uint32_t>(fat_start + i) : kFree);

  auto sector_at = [](std::uint32_t sector) { return (static_cast<std::size_t>(sector) + 1) * kSector; };
  for (const auto& [first, bytes] : big)
    std::copy(bytes->begin(), bytes->end(), out.begin() + sector_at(first));
  // Runs over the unused slots of the last directory sector too, since their links must say "none"
  // where zero would mean entry 0.
  for (std::size_t i = 0; i < dir_sectors * (kSector / 128); ++i) {
    const std::size_t at = sector_at(dir_start) + i * 128;
    put32(out, at + 68, kNoStream);
    put32(out, at + 72, kNoStream);
    put32(out, at + 76, kNoStream);
    if (i >= dir.size()) continue;
    const Entry& e = dir[i];
    for (std::size_t k = 0; k < e.name.size(); ++k) put16(out, at + 2 * k, e.name[k]);
    put16(out, at + 64, static_cast<std::uint16_t>((e.name.size() + 1) * 2));
    out[at + 66] = e.type;
    out[at + 67] = 1;  // black
    put32(out, at + 68, e.left);
    put32(out, at + 72, e.right);
    put32(out, at + 76, e.child);
    put32(out, at + 116, e.start);
    // The low half is enough, because the FAT limit above keeps sizes far below 4 GB.
    put32(out, at + 120, static_cast<std::uint32_t>(e.size));
  }
  for (std::size_t i = 0; i < mini_fat_sectors * (kSector / 4); ++i)
    put32(out, sector_at(mini_fat_start) + 4 * i, i < mini_fat.size() ? mini_fat[i] : kFree);
  // Without small streams mini_start is the end marker, and working out a position from it would
  // point far outside the output.
  if (!mini.empty()) std::copy(mini.begin(), mini.end(), out.begin() + sector_at(mini_start));
  for (std::size_t i = 0; i < fat_sectors * (kSector / 4); ++i)
    put32(out, sector_at(fat_start) + 4 * i, i < fat.size() ? fat[i] : kFree);
  return out;
}

}  // namespace velmoth::platform::standin
