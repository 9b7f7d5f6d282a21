// The shelf's item record and the rules every writer and reader of the shelf shares: the
// `.meta.json` text (written compact, keys in a fixed order; read leniently), item ids, when an
// item ends and whether the pages see it, the 2 GB cap, and the name a held file is stored
// under. Pure functions of their inputs: no files, no clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmoth::shelf {

// Bytes the shelf holds at most (2 GB): the held items' sizes plus the copies in progress.
inline constexpr std::uint64_t SHELF_CAP = 2'147'483'648ull;
// An unpinned item lasts 10 hours from when it was added, and 5 minutes after a drag out.
inline constexpr std::int64_t kShelfLifetimeMs = 36'000'000;
inline constexpr std::int64_t kShelfAfterUseMs = 300'000;

// One held file, as `.meta.json` records it.
struct Item {
  std::string id;    // equals the item folder's name
  std::string name;  // the held file's name in the folder (already made safe)
  std::uint64_t size = 0;
  std::int64_t added = 0;  // ms since 1970
  bool pinned = false;
  std::optional<std::int64_t> used;  // ms since 1970 of the last successful drag out
  std::optional<std::string> from;   // "copy" for a copied picture; none otherwise
  bool operator==(const Item&) const = default;
};

// The exact bytes of `.meta.json`: {"id":..,"name":..,"size":..,"added":..,"pinned":..,
// "used":..} with no white space, `used` null when none, then "from" only when it is set.
std::string shelf_meta_text(const Item& item);

// Reads a `.meta.json` text: an object whose keys come in any order (others ignored) with id,
// name, size and added present, pinned defaulting to false, used and from to none (null
// allowed); or an array of the seven values in record order. None for anything else: not JSON,
// a missing required key, a value of the wrong type or range.
std::optional<Item> shelf_parse_meta(std::string_view text);

// 1 to 39 characters, each '-', a digit or a hex letter of either case.
bool is_valid_shelf_id(std::string_view id);

// The id of an item made at `added_ms` with the item counter's value `counter`: both in
// lower-case hex without leading zeros, joined by '-' ("ff-0").
std::string make_shelf_id(std::uint64_t added_ms, std::uint64_t counter);

// When the item ends: none when pinned; else added + 10 h, or the earlier of that and
// used + 5 min once used.
std::optional<std::int64_t> ends(const Item& item);

// Whether the pages list the item: never used, or pinned.
bool is_visible(const Item& item);

// The name under which a file (given as a path or a bare name) is held: the last component
// with characters Windows refuses replaced by '_', trimmed, device names and the shelf's own
// file names prefixed with '_', at most 120 characters keeping a short extension; "file" when
// nothing is left. The result is always a bare file name: never empty, ".", ".." or holding a
// separator.
std::string shelf_safe_name(std::string_view text);

// Whether `name` can be a held file's name: not empty, not "." or "..", no '\' or '/'.
bool is_bare_file_name(std::string_view name);

}  // namespace velmoth::shelf
