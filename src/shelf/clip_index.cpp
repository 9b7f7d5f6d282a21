/*
 * Translates the history's entries to and from JSON text and computes the hash that identifies
 * their content. Reading goes from parse_clip_index through entry_of for each element to set_field
 * for each value, and a refusal at any level refuses the whole text. Objects and arrays share
 * set_field, so both forms obey the same type and range rules.
 */
#include "shelf/clip_index.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>

#include "base/json.hpp"

namespace velmoth::shelf {
namespace {

// The position of a key is its field number: set_field's cases, the array form and the required
// list in entry_of all depend on this order, so a change here must be made there too.
constexpr std::string_view kKeys[] = {"id", "kind", "added", "pinned", "size", "hash", "text", "w", "h"};

std::string kind_text(EntryKind k) { return k == EntryKind::text ? "text" : "image"; }

// Sets one field from its JSON value; false for a value of the wrong type or range.
bool set_field(ClipEntry& e, std::size_t field, const Json& v) {
  // Takes any non-negative integer up to max and refuses fractions. The range test precedes the
  // cast, so a width of 4294967296 is refused instead of being cut to 0.
  auto unsigned_of = [&](std::uint64_t max, auto& out) {
    if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0)) return false;
    const auto n = v.get<std::uint64_t>();
    if (n > max) return false;
    out = static_cast<std::remove_reference_t<decltype(out)>>(n);
    return true;
  };
  switch (field) {
    case 0:
      if (!v.is_string()) return false;
      e.id = v.get<std::string>();
      return true;
    case 1:
      if (v == "text")
        e.kind = EntryKind::text;
      else if (v == "image")
        e.kind = EntryKind::image;
      else
        return false;
      return true;
    case 2:
      // An unsigned value above the signed maximum would turn negative in the conversion below, so
      // it is refused first. Negative times are accepted.
      if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return false;
      } else if (!v.is_number_integer()) {
        return false;
      }
      e.added = v.get<std::int64_t>();
      return true;
    case 3:
      if (!v.is_boolean()) return false;
      e.pinned = v.get<bool>();
      return true;
    case 4: return unsigned_of(std::numeric_limits<std::uint64_t>::max(), e.size);
    case 5: return unsigned_of(std::numeric_limits<std::uint64_t>::max(), e.hash);
    case 6:
      if (!v.is_string()) return false;
      e.text = v.get<std::string>();
      return true;
    case 7: return unsigned_of(std::numeric_limits<std::uint32_t>::max(), e.w);
    case 8: return unsigned_of(std::numeric_limits<std::uint32_t>::max(), e.h);
    default: return false;
  }
}

std::optional<ClipEntry> entry_of(const Json& element) {
  ClipEntry e;
  if (element.is_array()) {
    if (element.size() < 6) return std::nullopt;
    // Slots 6 to 8 keep their defaults when the array is shorter, and values past the ninth are
    // ignored.
    for (std::size_t i = 0; i < element.size() && i < std::size(kKeys); ++i)
      if (!set_field(e, i, element[i])) return std::nullopt;
    return e;
  }
  if (!element.is_object()) return std::nullopt;
  bool seen[std::size(kKeys)] = {};
  for (const auto& [key, value] : element.items()) {
    const auto* at = std::find(std::begin(kKeys), std::end(kKeys), key);
    if (at == std::end(kKeys)) continue;
    const auto field = static_cast<std::size_t>(at - std::begin(kKeys));
    if (!set_field(e, field, value)) return std::nullopt;
    seen[field] = true;
  }
  // Field 3, pinned, is left out on purpose: an object without it reads as unpinned.
  for (std::size_t required : {0u, 1u, 2u, 4u, 5u})
    if (!seen[required]) return std::nullopt;
  return e;
}

}  // namespace

// The multiplication wraps modulo 2^64 by design, and empty input returns the starting value.
// Hashes are stored in the index, so changing this function would stop new captures from matching
// entries already saved.
std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string clip_index_text(const std::vector<ClipEntry>& entries) {
  Json list = Json::array();
  for (const auto& e : entries)
    list.push_back(json_object_of({{"id", e.id},
                                   {"kind", kind_text(e.kind)},
                                   {"added", e.added},
                                   {"pinned", e.pinned},
                                   {"size", e.size},
                                   {"hash", e.hash},
                                   {"text", e.text},
                                   {"w", e.w},
                                   {"h", e.h}}));
  return dump_json(list);
}

// All or nothing: one bad element gives none, which load_clip_index treats as damage to the whole
// history.
std::optional<std::vector<ClipEntry>> parse_clip_index(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<ClipEntry> out;
  out.reserve(parsed->size());
  for (const auto& element : *parsed) {
    auto e = entry_of(element);
    if (!e) return std::nullopt;
    out.push_back(std::move(*e));
  }
  return out;
}

}  // namespace velmoth::shelf
