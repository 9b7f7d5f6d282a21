/*
 * Turns the JSON body of a browser's download report into a checked DlEvent, or into an error text
 * for the first thing found wrong. The "ev" text picks the branch, and each branch reads just its
 * own fields, so others in the request are ignored. A bad number refuses the report, a name is
 * cleaned rather than refused, and an unfit path is left out.
 */
#include "media/download_progress_reader.hpp"

#include <cctype>

#include "base/text.hpp"

namespace velmoth {
namespace {

// Counted in code points kept, not in bytes, so the cut cannot split one.
constexpr std::size_t kMaxNameChars = 200;

// Decodes one UTF-8 sequence at `at`; nothing (and one byte on) for a broken one.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& at) {
  const auto b = static_cast<unsigned char>(s[at]);
  // The leading bits of the first byte give the length; a continuation byte, or 0xF8 and above,
  // gives 0. C3 A9 has length 2 and decodes to (0x03 << 6) | 0x29 = 0xE9.
  int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || at + len > s.size()) {
    ++at;
    return std::nullopt;
  }
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int i = 1; i < len; ++i) {
    const auto c = static_cast<unsigned char>(s[at + i]);
    if ((c & 0xC0) != 0x80) {
      // Moves on by one byte rather than by len, so the byte that broke the sequence still gets
      // its own turn.
      ++at;
      return std::nullopt;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  at += len;
  return cp;
}

// Control characters, the soft hyphen, zero-width marks and direction controls such as U+202E,
// which would change the order in which a name's ending is displayed.
bool hidden_code_point(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB) || c == 0x180E || c == 0x061C;
}

// Takes a number held as signed when it is not negative; -1, 2.5 and the text "7" give nothing.
std::optional<std::uint64_t> read_u64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// A drive path (C:\x) or a share (\\server\x): a report's path must not depend on a current folder.
bool is_absolute_windows_path(std::string_view p) {
  // "C:x" fails on its third character, since Windows resolves it against the current folder of
  // drive C. The cast is needed because isalpha is undefined for negative char values.
  const bool drive = p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
                     (p[2] == '\\' || p[2] == '/');
  const bool share = p.size() >= 3 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/');
  return drive || share;
}

}  // namespace

std::string clean_download_name(std::string_view name) {
  const auto cut = name.find_last_of("\\/");
  if (cut != std::string_view::npos) name = name.substr(cut + 1);
  std::u32string kept;
  // next_code_point moves on by at least one byte even when it returns nothing, so the loop ends.
  for (std::size_t at = 0; at < name.size() && kept.size() < kMaxNameChars;) {
    const auto cp = next_code_point(name, at);
    if (!cp || hidden_code_point(*cp)) continue;
    kept.push_back(*cp);
  }
  return from_utf32(kept);
}

std::expected<DlEvent, std::string> read_dl_event(const Json& request, std::uint32_t src) {
  if (!request.is_object()) return std::unexpected("a report is an object");
  const auto ev = request.find("ev");
  if (ev == request.end() || !ev->is_string()) return std::unexpected("ev is not text");
  DlEvent r;
  r.src = src;
  const std::string kind = ev->get<std::string>();
  auto read_id = [&]() -> std::expected<std::uint64_t, std::string> {
    const auto id = request.find("id");
    if (id == request.end()) return std::unexpected("id is missing");
    if (auto v = read_u64(*id)) return *v;
    return std::unexpected("id is not an unsigned number");
  };
  if (kind == "start") {
    r.kind = DlEvent::Kind::start;
    auto id = read_id();
    if (!id) return std::unexpected(id.error());
    r.id = *id;
    const auto name = request.find("name");
    if (name != request.end() && !name->is_string()) return std::unexpected("name is not text");
    r.name = name == request.end() ? "" : clean_download_name(name->get<std::string>());
  } else if (kind == "progress") {
    r.kind = DlEvent::Kind::progress;
    const auto items = request.find("items");
    if (items == request.end() || !items->is_array()) return std::unexpected("items is not a list");
    if (items->size() > kMaxProgressItems) return std::unexpected("more than 40 items");
    for (const auto& item : *items) {
      if (!item.is_object()) return std::unexpected("an item is not an object");
      DlItem d;
      // False for a missing field and for a bad number alike, which is why one error text covers
      // both.
      auto field = [&](const char* key, std::uint64_t& into) {
        const auto v = item.find(key);
        if (v == item.end()) return false;
        const auto n = read_u64(*v);
        if (n) into = *n;
        return n.has_value();
      };
      if (!field("id", d.id) || !field("got", d.got) || !field("total", d.total))
        return std::unexpected("an item's id, got or total is not an unsigned number");
      const auto paused = item.find("paused");
      if (paused == item.end() || !paused->is_boolean())
        return std::unexpected("an item's paused is not true or false");
      d.paused = paused->get<bool>();
      r.items.push_back(d);
    }
  } else if (kind == "end") {
    r.kind = DlEvent::Kind::end;
    auto id = read_id();
    if (!id) return std::unexpected(id.error());
    r.id = *id;
    const auto ok = request.find("ok");
    // Only a true "ok" is success; a missing one or one of another type counts as failed.
    const bool well = ok != request.end() && ok->is_boolean() && ok->get<bool>();
    r.failed = !well;
    const auto path = request.find("path");
    if (path != request.end() && !path->is_null() && !path->is_string())
      return std::unexpected("path is not text");
    if (well && path != request.end() && path->is_string()) {
      const std::string p = path->get<std::string>();
      // A path that is too long, not absolute or holds a NUL is dropped without refusing the
      // report; dl_event then announces nothing for it.
      if (p.size() <= 32'767 && is_absolute_windows_path(p) && p.find('\0') == std::string::npos) r.path = p;
    }
  } else if (kind == "poll") {
    r.kind = DlEvent::Kind::poll;
  } else {
    return std::unexpected("ev is not start, progress, end or poll");
  }
  return r;
}

}  // namespace velmoth
