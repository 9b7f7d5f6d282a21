// Version resources on the stand-in: executables named by the control (or the desk's scenario)
// carry a block of our own layout; every other file has none. The block is a list of entries,
// each a 16-bit key length, the key (a sub-block path in lower case), a 32-bit value length and
// the value's bytes (little-endian throughout).
#include "platform/version_info.hpp"

#include <cstring>
#include <mutex>

#include "base/text.hpp"
#include "platform/standin/version_info_control.hpp"

namespace velmoth::platform {
namespace {

std::mutex g_mutex;
std::map<std::string, std::vector<std::uint8_t>> g_blocks;  // by folded path

// Gives one key for the spellings of a path: "C:/App/A.exe" and "c:\app\a.exe" meet in the same
// entry.
std::string fold_path(std::string_view path) {
  std::string s = fold_case(path);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// Appends one entry. A 24-byte key with a 4-byte value takes 2 + 24 + 4 + 4 = 34 bytes.
// ver_query_value reads this same layout, so the two must change together.
void put(std::vector<std::uint8_t>& out, std::string_view key, std::span<const std::uint8_t> value) {
  const auto k = static_cast<std::uint16_t>(key.size());
  out.push_back(static_cast<std::uint8_t>(k));
  out.push_back(static_cast<std::uint8_t>(k >> 8));
  out.insert(out.end(), key.begin(), key.end());
  const auto v = static_cast<std::uint32_t>(value.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  out.insert(out.end(), value.begin(), value.end());
}

std::vector<std::uint8_t> make_block(const standin::VersionResource& r) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> pairs;
  // Four bytes for each pair, low byte first: (0x0409, 0x04b0) becomes 09 04 b0 04.
  for (auto [lang, cp] : r.translations)
    for (std::uint16_t v : {lang, cp}) {
      pairs.push_back(static_cast<std::uint8_t>(v));
      pairs.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  // Written even without pairs, so the lookup then finds an empty value rather than no entry.
  put(out, "\\varfileinfo\\translation", pairs);
  for (const auto& [lang, text] : r.descriptions) {
    std::vector<std::uint8_t> value;
    // UTF-16, low byte first, closed by a zero unit that the value's length includes: "Hi" takes 6
    // bytes.
    for (char16_t c : to_utf16(text)) {
      value.push_back(static_cast<std::uint8_t>(c));
      value.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    value.push_back(0);
    value.push_back(0);
    // The language is lowered because ver_query_value lowers the path it looks for and then
    // compares byte for byte.
    put(out, "\\stringfileinfo\\" + ascii_lower(lang) + "\\filedescription", value);
  }
  return out;
}

}  // namespace

std::uint32_t get_file_version_info_size(const std::string& path) {
  std::lock_guard lock(g_mutex);
  auto it = g_blocks.find(fold_path(path));
  // Size 0 tells the caller that the file has no version resource.
  return it == g_blocks.end() ? 0 : static_cast<std::uint32_t>(it->second.size());
}

std::optional<std::vector<std::uint8_t>> get_file_version_info(const std::string& path, std::uint32_t size) {
  std::lock_guard lock(g_mutex);
  auto it = g_blocks.find(fold_path(path));
  // The resource may have been replaced since the size was asked for, so the size is compared
  // again. A larger one is fine; the block comes back at its own length.
  if (it == g_blocks.end() || size < it->second.size()) return std::nullopt;
  return it->second;
}

// Walks the entries from the front and returns the first whose key matches. The result is a view
// into the block, valid only as long as the caller keeps the block's bytes.
std::optional<std::span<const std::uint8_t>> ver_query_value(std::span<const std::uint8_t> block,
                                                             const std::string& sub_block) {
  const std::string want = ascii_lower(sub_block);
  std::size_t at = 0;
  while (at + 2 <= block.size()) {
    const std::size_t klen = block[at] | (block[at + 1] << 8);
    at += 2;
    // The key and the four length bytes after it must lie within the block before either is read;
    // a block cut short counts as not found.
    if (at + klen + 4 > block.size()) return std::nullopt;
    const std::string_view key(reinterpret_cast<const char*>(block.data() + at), klen);
    at += klen;
    std::uint32_t vlen = 0;
    for (int i = 0; i < 4; ++i) vlen |= static_cast<std::uint32_t>(block[at + i]) << (8 * i);
    at += 4;
    // Also keeps the step to the next entry from passing the block's end.
    if (at + vlen > block.size()) return std::nullopt;
    if (key == want) return block.subspan(at, vlen);
    at += vlen;
  }
  return std::nullopt;
}

namespace standin {

void set_version_resource(const std::string& path, VersionResource resource) {
  std::lock_guard lock(g_mutex);
  // Built in full here, so a second call for the same path replaces the earlier block.
  g_blocks[fold_path(path)] = make_block(resource);
}

void clear_version_resources() {
  std::lock_guard lock(g_mutex);
  g_blocks.clear();
}

}  // namespace standin
}  // namespace velmoth::platform
