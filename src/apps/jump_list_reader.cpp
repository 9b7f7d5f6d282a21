/*
 * Works out which file holds an app's jump list and pulls the pinned paths out of its bytes. The
 * bytes are copied into memory and opened as a compound file, the `DestList` stream is read from
 * it, and a walk over variable-length entries collects those with a pin position. The walk relies
 * on a layout chosen by the format number at the start of the stream. Paths that are neither drive
 * nor network paths are dropped last, so the sorted pin order survives.
 */
#include "apps/jump_list_reader.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.hpp"
#include "platform/structured_storage.hpp"

namespace velmoth {
namespace {

constexpr std::uint64_t kPolynomial = 0x92C64265D32139A4ull;
constexpr std::uint64_t kEntriesStart = 32;
constexpr std::uint64_t kPinField = 108;
// 108 bytes up to the pin field plus its own 4 bytes; an entry with fewer bytes left ends the
// walk.
constexpr std::uint64_t kFixedPart = 112;  // fields before the path of format 1, pin included

// Offsets count from the start of an entry. The two bytes just before `path_offset` hold the
// path's length in UTF-16 units, and `trailing` counts the fixed bytes after the path.
struct Layout {
  std::uint64_t path_offset = 0;
  std::uint64_t trailing = 0;
  bool sized_trailer = false;  // format 6: a size after the path counts more bytes
};

std::optional<Layout> layout_of(std::uint32_t version) {
  switch (version) {
    case 1: return Layout{114, 0, false};
    case 3:
    case 4: return Layout{130, 4, false};
    case 6: return Layout{130, 4, true};
    default: return std::nullopt;
  }
}

// Little-endian. The caller must have checked that four bytes exist at `at`, since nothing is
// checked here.
std::uint32_t read_u32(std::span<const std::uint8_t> d, std::uint64_t at) {
  return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
         static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

// A drive path is a letter and a colon: "::{...}" shell items have the colon second too.
bool drive_or_network_path(std::string_view path) {
  if (path.size() < 2) return false;
  const char first = path[0];
  return path.starts_with("\\\\") ||
         (((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) && path[1] == ':');
}

}  // namespace

std::string jump_list_file_name(std::string_view app_id) {
  std::u32string upper = to_utf32(app_id);
  for (auto& c : upper) c = upper_case(c);
  std::uint64_t crc = ~0ull;
  // Each UTF-16 unit enters the checksum low byte first; swapping the two bytes would give another
  // file name.
  for (char16_t unit : to_utf16(from_utf32(upper))) {
    for (std::uint8_t byte : {static_cast<std::uint8_t>(unit & 0xFF), static_cast<std::uint8_t>(unit >> 8)}) {
      crc ^= byte;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
    }
  }
  return fmt::format("{:016x}.automaticDestinations-ms", crc);
}

std::vector<PinnedDestination> parse_dest_list(std::span<const std::uint8_t> data) {
  std::vector<PinnedDestination> pinned;
  const std::uint64_t size = data.size();
  if (size < 8) return pinned;
  const auto layout = layout_of(read_u32(data, 0));
  const std::uint32_t count = read_u32(data, 4);
  if (!layout) return pinned;
  std::uint64_t start = kEntriesStart;
  // `count` comes from the file and may be far too large, so the bounds checks inside the loop are
  // what end the walk.
  for (std::uint32_t i = 0; i < count; ++i) {
    // Every sum below stays far inside 64 bits: start <= size + 2^32 * 2 + 2^32 + 4.
    if (start > size || size - start < kFixedPart) break;
    const std::uint64_t path = start + layout->path_offset;
    // A path offset equal to the size still passes: the length bytes lie just before it, and an
    // empty path needs nothing more.
    if (path > size) break;
    const std::uint64_t units =
        static_cast<std::uint64_t>(data[path - 2]) | static_cast<std::uint64_t>(data[path - 1]) << 8;
    const std::uint64_t path_end = path + 2 * units;
    if (path_end > size) break;
    const auto pin = static_cast<std::int32_t>(read_u32(data, start + kPinField));
    // A negative position marks an entry that is not pinned; it is skipped but still measured to
    // find the next one.
    if (pin >= 0) {
      std::u16string text;
      text.reserve(units);
      for (std::uint64_t at = path; at < path_end; at += 2)
        text.push_back(static_cast<char16_t>(data[at] | data[at + 1] << 8));
      pinned.push_back({pin, from_utf16_lossy(text)});
    }
    std::uint64_t next = path_end + layout->trailing;
    // In format 6 an entry at 32 with a 10-unit path has its path at 162 and its end at 182. With
    // a stored size of 20 the next entry starts at 182 + 4 + 20 = 206.
    if (layout->sized_trailer && size - path_end >= 4) next += read_u32(data, path_end);
    if (next <= start) break;
    start = next;
  }
  std::stable_sort(pinned.begin(), pinned.end(),
                   [](const PinnedDestination& a, const PinnedDestination& b) { return a.pin < b.pin; });
  return pinned;
}

std::vector<std::string> pinned_paths_from_file(std::span<const std::uint8_t> file) {
  std::vector<std::string> out;
  if (file.size() >= kMaxJumpListBytes) return out;
  auto bytes = platform::LockBytes::create_on_hglobal();
  if (!bytes || !platform::succeeded(bytes->write_at(0, file))) return out;
  auto storage = platform::Storage::open_on_lock_bytes(*bytes, platform::kSTGM_SHARE_EXCLUSIVE);
  if (!storage) return out;
  auto stream = storage->open_stream(u"DestList", platform::kSTGM_SHARE_EXCLUSIVE);
  if (!stream) return out;
  platform::StatStg stat;
  if (!platform::succeeded(stream->stat(&stat, platform::kSTATFLAG_NONAME))) return out;
  // The stream's stated size is capped by the file's size, so a false value cannot cause a huge
  // allocation.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), stat.size)),
                                 0);
  std::uint32_t read = 0;
  if (!platform::succeeded(stream->read(data, &read))) return out;
  // Cuts off the zero filling after a short read, which would otherwise be parsed as entries.
  data.resize(std::min<std::size_t>(data.size(), read));
  for (auto& entry : parse_dest_list(data))
    if (drive_or_network_path(entry.path)) out.push_back(std::move(entry.path));
  return out;
}

}  // namespace velmoth
