/*
 * Turns item records into text and back, makes and checks ids, works out when an item ends and
 * cleans file names. Reading goes through shelf_parse_meta, which picks the object or the array
 * form; both use the same typed readers and give a whole item or none. Name cleaning works on
 * UTF-32, so its length limit counts code points and a cut cannot split one.
 */
#include "shelf/shelf_record.hpp"

#include <array>
#include <cstdio>
#include <limits>

#include "base/json.hpp"
#include "base/text.hpp"

namespace velmoth::shelf {
namespace {

// A record is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMetaLimit = 64 * 1024;
// Counted in code points, while the extension limit below is in UTF-8 bytes with the dot included.
constexpr std::size_t kMaxName = 120;
constexpr std::size_t kMaxExtensionBytes = 12;

// Takes whole numbers only: 5 passes, while -5 and 5.0 give none.
std::optional<std::uint64_t> read_u64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::int64_t> read_i64(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // Checked while still unsigned, so 9,223,372,036,854,775,808, one past the largest signed
    // value, is refused instead of turning negative.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// The optional members: absent or null is none; another kind makes the record unreadable.
bool read_used(const Json* v, Item& item) {
  if (v == nullptr || v->is_null()) return true;
  auto n = read_i64(*v);
  if (!n) return false;
  item.used = *n;
  return true;
}

bool read_from(const Json* v, Item& item) {
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_string()) return false;
  item.from = v->get<std::string>();
  return true;
}

bool read_required(const Json& id, const Json& name, const Json& size, const Json& added, Item& item) {
  if (!id.is_string() || !name.is_string()) return false;
  auto s = read_u64(size);
  auto a = read_i64(added);
  // The item is written only after all four values have passed, so a refusal leaves it untouched.
  if (!s || !a) return false;
  item.id = id.get<std::string>();
  item.name = name.get<std::string>();
  item.size = *s;
  item.added = *a;
  return true;
}

std::optional<Item> from_object(const Json& o) {
  auto at = [&](const char* key) -> const Json* {
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
  };
  const Json *id = at("id"), *name = at("name"), *size = at("size"), *added = at("added");
  if (!id || !name || !size || !added) return std::nullopt;
  Item item;
  if (!read_required(*id, *name, *size, *added, item)) return std::nullopt;
  // An absent key keeps the default false, but null is refused here, unlike for used and from.
  if (const Json* p = at("pinned"); p != nullptr) {
    if (!p->is_boolean()) return std::nullopt;
    item.pinned = p->get<bool>();
  }
  if (!read_used(at("used"), item) || !read_from(at("from"), item)) return std::nullopt;
  return item;
}

// Positions stand for the keys: id, name, size, added, pinned, used, from. The length check comes
// first so that the indexes below are in range; pinned has no default in this form.
std::optional<Item> from_array(const Json& a) {
  if (a.size() != 7) return std::nullopt;
  Item item;
  if (!read_required(a[0], a[1], a[2], a[3], item)) return std::nullopt;
  if (!a[4].is_boolean()) return std::nullopt;
  item.pinned = a[4].get<bool>();
  if (!read_used(&a[5], item) || !read_from(&a[6], item)) return std::nullopt;
  return item;
}

// Finds names Windows reserves for devices, whatever follows the first dot: "nul .txt" gives the
// stem "nul", then "NUL", and matches. COM and LPT need exactly one digit from 1 to 9, so "COM10"
// does not match.
bool is_device_stem(std::u32string_view name) {
  // The part before the first '.', white space cut at its end, in ASCII upper case.
  const auto dot = name.find(U'.');
  std::u32string stem(name.substr(0, dot == std::u32string_view::npos ? name.size() : dot));
  while (!stem.empty() && is_white_space(stem.back())) stem.pop_back();
  std::string upper;
  for (char32_t c : stem) {
    if (c > 0x7F) return false;
    upper.push_back(ascii_upper(static_cast<char>(c)));
  }
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (auto d : kPlain)
    if (upper == d) return true;
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
      upper[3] <= '9')
    return true;
  return false;
}

// The two file names are the shelf's own inside an item's folder, and a held file so named would
// collide with them. Case is ignored because Windows file names normally ignore it.
bool needs_prefix(std::u32string_view name) {
  if (is_device_stem(name)) return true;
  const std::string utf8 = from_utf32(name);
  return equals_ignoring_ascii_case(utf8, ".meta.json") || equals_ignoring_ascii_case(utf8, ".thumb.png");
}

void cut_dots_and_blanks(std::u32string& s) {
  while (!s.empty() && (s.back() == U'.' || s.back() == U' ')) s.pop_back();
}

}  // namespace

std::string shelf_meta_text(const Item& item) {
  Json j = Json::object();
  j["id"] = item.id;
  j["name"] = item.name;
  j["size"] = item.size;
  j["added"] = item.added;
  j["pinned"] = item.pinned;
  j["used"] = item.used ? Json(*item.used) : Json(nullptr);
  if (item.from) j["from"] = *item.from;
  return dump_json(j);
}

std::optional<Item> shelf_parse_meta(std::string_view text) {
  JsonLimits limits;
  limits.max_bytes = kMetaLimit;
  limits.max_members = 64;
  auto parsed = parse_json(text, limits);
  if (!parsed) return std::nullopt;
  if (parsed->is_object()) return from_object(*parsed);
  if (parsed->is_array()) return from_array(*parsed);
  return std::nullopt;
}

bool is_valid_shelf_id(std::string_view id) {
  // The longest id make_shelf_id gives has 16 + 1 + 16 = 33 characters, within this limit. Dots
  // and separators are not let in, so an id used as a folder name stays a single path part.
  if (id.empty() || id.size() > 39) return false;
  for (char c : id) {
    const bool ok = c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!ok) return false;
  }
  return true;
}

std::string make_shelf_id(std::uint64_t added_ms, std::uint64_t counter) {
  // Two numbers of 16 digits, the dash and the closing zero need 34 bytes. For 1000 and 10 the id
  // is "3e8-a".
  char buf[48];
  std::snprintf(buf, sizeof buf, "%llx-%llx", static_cast<unsigned long long>(added_ms),
                static_cast<unsigned long long>(counter));
  return buf;
}

std::optional<std::int64_t> ends(const Item& item) {
  if (item.pinned) return std::nullopt;
  // Stops at the largest value instead of overflowing. The test needs b to be zero or more, which
  // both constants are.
  const auto sat_add = [](std::int64_t a, std::int64_t b) {
    return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max()
                                                            : a + b;
  };
  std::int64_t end = sat_add(item.added, kShelfLifetimeMs);
  // Use can only bring the end forward: added at 0 and used at 1,000,000 ends at 1,300,000, but
  // used at 35,900,000 still ends at 36,000,000, not 36,200,000.
  if (item.used) end = std::min(end, sat_add(*item.used, kShelfAfterUseMs));
  return end;
}

bool is_visible(const Item& item) { return !item.used || item.pinned; }

std::string shelf_safe_name(std::string_view text) {
  // Both separators count, so "a/b\c.txt" gives "c.txt"; text that ends in one leaves nothing and
  // becomes "file".
  const auto sep = text.find_last_of("\\/");
  const std::string_view last = sep == std::string_view::npos ? text : text.substr(sep + 1);
  std::u32string name = to_utf32(to_valid_utf8(last));
  for (char32_t& c : name)
    if (c < 0x20 || c == U'<' || c == U'>' || c == U':' || c == U'"' || c == U'|' || c == U'?' || c == U'*')
      c = U'_';
  name = std::u32string(trim_white_space(std::u32string_view(name)));
  // This also reduces "." and ".." to nothing, which the next line turns into "file".
  cut_dots_and_blanks(name);
  if (name.empty()) return "file";
  // Goes in before the length check, so that the added character counts towards the limit.
  if (needs_prefix(name)) name.insert(name.begin(), U'_');
  if (name.size() > kMaxName) {
    std::u32string extension;
    if (const auto dot = name.rfind(U'.'); dot != std::u32string::npos) {
      std::u32string tail = name.substr(dot);
      if (from_utf32(tail).size() <= kMaxExtensionBytes) extension = std::move(tail);
    }
    // A name of 130 characters ending in ".txt" keeps 116 + 4 = 120. Dots and blanks left at the
    // cut go too, so the result can be shorter.
    std::u32string kept = name.substr(0, kMaxName - extension.size());
    cut_dots_and_blanks(kept);
    name = kept + extension;
    // The cut can leave nothing of the name, or turn it into a device name ("NUL    ...x.txt"
    // becomes "NUL.txt"): both are checked again.
    if (kept.empty()) name = extension.empty() ? U"file" : U"file" + extension;
    if (needs_prefix(name)) name.insert(name.begin(), U'_');
  }
  return from_utf32(name);
}

bool is_bare_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/") == std::string_view::npos;
}

}  // namespace velmoth::shelf
