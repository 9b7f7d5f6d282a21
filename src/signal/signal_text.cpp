/*
 * Checks and cleans text by two shared character tests, one for control and one for invisible
 * characters. The cleaning functions return a changed copy or an error text, while the checks
 * accept or refuse their input as it stands. Most work decodes UTF-8 to code points first, so a
 * limit may count characters in one function and bytes in another.
 */
#include "signal/signal_text.hpp"

#include "base/text.hpp"

namespace velmoth {
namespace {

constexpr std::size_t kMaxDetailChars = 5000;

std::string marker(char32_t c) {
  static const char* hex = "0123456789ABCDEF";
  std::string digits;
  // The lowest four bits come first, so each digit goes in at the front; U+200B gives "200B", and
  // zero skips the loop and is padded to "0000".
  for (char32_t v = c; v != 0; v >>= 4) digits.insert(digits.begin(), hex[v & 15]);
  while (digits.size() < 4) digits.insert(digits.begin(), '0');
  return "<U+" + digits + ">";
}

bool is_separator(char c) { return c == '\\' || c == '/'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Tab, line feed and carriage return count as control characters here; callers that allow some of
// them make the exception themselves.
bool is_control_char(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_invisible_char(char32_t c) {
  switch (c) {
    case 0x00AD:
    case 0x034F:
    case 0x061C:
    case 0x115F:
    case 0x1160:
    case 0x180E:
    case 0x2800:
    case 0x3164:
    case 0xFEFF:
    case 0xFFA0: return true;
    default: break;
  }
  const auto in = [c](char32_t lo, char32_t hi) { return c >= lo && c <= hi; };
  return in(0x200B, 0x200F) || in(0x2028, 0x202E) || in(0x2060, 0x2064) || in(0x2066, 0x206F) ||
         in(0xFE00, 0xFE0F) || in(0xFFF9, 0xFFFB) || in(0xE0000, 0xE0FFF);
}

bool is_clean_text(std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  const std::u32string chars = to_utf32(text);
  if (chars.size() > 1000) return false;
  for (char32_t c : chars) {
    if ((is_control_char(c) && c != U'\t' && c != U'\n') || is_invisible_char(c)) return false;
  }
  return true;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::expected<std::string, std::string> clean_text(const std::optional<std::string>& text,
                                                   std::size_t max_chars, bool required) {
  std::u32string chars = to_utf32(text.value_or(""));
  for (char32_t& c : chars)
    if (is_control_char(c) || is_invisible_char(c)) c = U' ';
  // Trimming comes after the replacement, so a text of nothing but U+200B ends up empty and fails
  // when required. The view points into `chars`, which must outlive it.
  const std::u32string_view trimmed = trim_white_space(std::u32string_view(chars));
  if (trimmed.empty() && required) return std::unexpected("missing text");
  if (trimmed.size() > max_chars) return std::unexpected("text too long");
  return from_utf32(trimmed);
}

std::expected<std::string, std::string> clean_detail(const std::optional<std::string>& detail) {
  const std::u32string chars = to_utf32(detail.value_or(""));
  std::u32string joined;
  joined.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // Only a CR directly before LF is dropped; in CR CR LF the first one stays and is later shown
    // as "<U+000D>".
    if (chars[i] == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') continue;
    joined.push_back(chars[i]);
  }
  // The limit applies after CR LF pairs are joined and before markers are written, so the result
  // can be longer than 5,000 characters: each marker takes eight or nine.
  if (joined.size() > kMaxDetailChars) return std::unexpected("detail too long");
  std::string out;
  out.reserve(joined.size());
  for (char32_t c : joined) {
    if (c != U'\t' && c != U'\n' && (is_control_char(c) || is_invisible_char(c))) {
      out += marker(c);
    } else {
      out += from_utf32(std::u32string_view(&c, 1));
    }
  }
  return out;
}

std::expected<std::string, std::string> check_signal_id(const std::optional<std::string>& id) {
  if (!id || id->empty() || id->size() > 64) return std::unexpected("bad id");
  for (char c : *id) {
    const bool ok =
        is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == ':';
    if (!ok) return std::unexpected("bad id");
  }
  return *id;
}

bool check_link(std::string_view link) {
  if (link.size() > 500) return false;
  const std::string lower = ascii_lower(link.substr(0, 8));
  std::size_t rest = 0;
  if (lower.starts_with("https://")) {
    rest = 8;
  } else if (lower.starts_with("http://")) {
    rest = 7;
  } else {
    return false;
  }
  if (link.size() == rest || link[rest] == '/') return false;
  for (char32_t c : to_utf32(link))
    if (is_white_space(c) || is_control_char(c) || is_invisible_char(c)) return false;
  return true;
}

bool check_shelf_path(std::string_view path) {
  if (path.size() > 520) return false;
  // Refused before the share test below, which would otherwise take "\\?\C:" as server "?" with
  // share "C:".
  if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) return false;
  for (char32_t c : to_utf32(path))
    if (is_control_char(c) || is_invisible_char(c)) return false;
  if (path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && is_separator(path[2])) return true;
  // \\server\share: two separators, a server name, a separator and a share name.
  if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1])) return false;
  // In "\\srv\docs" the search from position 2 finds the separator at 5, so the share name starts
  // at 6; a find at 2 means an empty server name.
  const std::size_t server_end = path.find_first_of("\\/", 2);
  if (server_end == std::string_view::npos || server_end == 2) return false;
  const std::size_t share_start = server_end + 1;
  return share_start < path.size() && !is_separator(path[share_start]);
}

}  // namespace velmoth
