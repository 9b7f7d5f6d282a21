// The clipboard history's entries and the text of its index: compact JSON, the keys in field
// order, the hash an exact unsigned 64-bit number; read leniently but never past what the rules
// allow. Pure functions of their inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth::shelf {

enum class EntryKind : std::uint8_t { text, image };

struct ClipEntry {
  std::string id;
  EntryKind kind = EntryKind::text;
  std::int64_t added = 0;  // ms since 1970, of the capture or of its last repeat
  bool pinned = false;
  std::uint64_t size = 0;  // bytes of the UTF-8 text, or of the PNG before protection
  std::uint64_t hash = 0;  // fnv1a64 of those bytes
  std::string text;        // the whole text; empty for a picture
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const ClipEntry&) const = default;
};

// FNV-1a, 64 bits.
std::uint64_t fnv1a64(std::string_view bytes);

// The index text: a compact JSON array of objects with the nine keys in field order.
std::string clip_index_text(const std::vector<ClipEntry>& entries);
// Reads an index text. Elements are objects (keys in any order, unknown keys ignored, a repeated
// key refused; id, kind, added, size and hash required; pinned, text, w and h default to false,
// "", 0, 0) or arrays of the values in field order (at least the first six). None for anything
// else: another kind, a value of the wrong JSON type or range, a top level that is not an array,
// trailing content.
std::optional<std::vector<ClipEntry>> parse_clip_index(std::string_view text);

}  // namespace velmoth::shelf
