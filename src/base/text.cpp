/*
 * Converts text between UTF-8, UTF-16 and code points, and compares, trims, splits and parses it.
 * UTF-8 is decoded by next_code_point, which advances an index and reports ill-formed parts;
 * for_each_code_point turns those into U+FFFD, and append_utf8 writes code points back. ICU
 * supplies the Unicode case and class data, while the ASCII functions look at bytes alone. Nothing
 * is kept between calls, and returned views point into the caller's text.
 */
#include "base/text.hpp"

#include <unicode/uchar.h>

#include <cstring>

namespace velmoth {
namespace {

// Decodes the code point at `i` and steps past it; at an ill-formed part, steps past its
// maximal prefix of a valid sequence (at least one byte) and answers none.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
  // The caller must ensure i < s.size(), since the first byte is read unchecked.
  const auto c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  std::size_t need = 0;
  char32_t value = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  // C0 and C1 could only begin overlong forms, 80..BF are continuation bytes and F5..FF would pass
  // U+10FFFF, so all of these end in the last branch.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, value = c & 0x0F;
    if (c == 0xE0) low = 0xA0;   // overlong
    if (c == 0xED) high = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, value = c & 0x07;
    if (c == 0xF0) low = 0x90;   // overlong
    if (c == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return std::nullopt;
  }
  // Only the second byte can have a narrowed range; the loop step widens it to 80..BF again for
  // the later ones.
  for (std::size_t k = 0; k < need; ++k, low = 0x80, high = 0xBF) {
    if (i >= s.size()) return std::nullopt;
    const auto b = static_cast<unsigned char>(s[i]);
    // The refused byte is not stepped past, so it is read again as a possible start: E2 82 41
    // gives one ill-formed part and then "A".
    if (b < low || b > high) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC starts with 0x2, becomes 0x82 and ends as
    // 0x20AC.
    value = (value << 6) | (b & 0x3F);
    ++i;
  }
  return value;
}

bool is_scalar_value(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (!is_scalar_value(c)) c = kReplacementCharacter;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {

// Calls `each` with every code point of `text`, U+FFFD for each ill-formed part.
template <typename Each>
void for_each_code_point(std::string_view text, Each each) {
  std::size_t i = 0;
  while (i < text.size()) each(next_code_point(text, i).value_or(kReplacementCharacter));
}

// Decodes; answers false at the first unpaired surrogate when `strict`.
bool utf16_to_utf8(std::u16string_view text, std::string& out, bool strict) {
  // One byte per unit is the least the result can need; other than ASCII text may still make it
  // grow.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // `out` already holds the text before the surrogate here; from_utf16_strict drops it.
      if (strict) return false;
      append_utf8(out, kReplacementCharacter);
    } else {
      append_utf8(out, u);
    }
  }
  return true;
}

template <typename Map>
std::string map_code_points(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](char32_t c) { append_utf8(out, map(c)); });
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII, the usual text, eight bytes at a time.
    for (std::uint64_t word; i + 8 <= bytes.size(); i += 8) {
      // memcpy because the position need not be aligned for a 64-bit read.
      std::memcpy(&word, bytes.data() + i, 8);
      // A set top bit marks a byte outside ASCII somewhere in the word. The index stays at the
      // word's start, so the decoder below reads on from there, one code point at a time, and the
      // fast loop is tried again after each.
      if (word & 0x8080808080808080ull) break;
    }
    if (i < bytes.size() && !next_code_point(bytes, i)) return false;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  // Decoding has already put U+FFFD in place of the invalid parts, so the mapping itself changes
  // nothing.
  return map_code_points(bytes, [](char32_t c) { return c; });
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](char32_t c) {
    if (c >= 0x10000) {
      // The reverse of the pairing in utf16_to_utf8: 0x1F600 - 0x10000 = 0xF600, whose upper bits
      // 0x3D give D83D and lower ten bits 0x200 give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      // Decoding never yields a surrogate, so one unit is enough for anything below 0x10000.
      out.push_back(static_cast<char16_t>(c));
    }
  });
  return out;
}

std::string from_utf16_lossy(std::u16string_view text) {
  std::string out;
  utf16_to_utf8(text, out, false);
  return out;
}

std::optional<std::string> from_utf16_strict(std::u16string_view text) {
  std::string out;
  if (!utf16_to_utf8(text, out, true)) return std::nullopt;
  return out;
}

std::u32string to_utf32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](char32_t c) { out.push_back(c); });
  return out;
}

std::string from_utf32(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix) {
  // The size test comes first, as the subtraction would wrap round for a suffix longer than the
  // text.
  return text.size() >= suffix.size() &&
         equals_ignoring_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

char32_t lower_case(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }
char32_t upper_case(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }
bool is_upper_case(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }
bool is_alphabetic(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }
bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || u_isdigit(static_cast<UChar32>(c)); }
bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string lower_case(std::string_view text) {
  return map_code_points(text, [](char32_t c) { return lower_case(c); });
}

std::string fold_case(std::string_view text) {
  return map_code_points(text, [](char32_t c) {
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
  });
}

bool equals_ignoring_case(std::string_view a, std::string_view b) { return fold_case(a) == fold_case(b); }

std::u32string_view trim_white_space(std::u32string_view text) {
  while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  // UTF-8 is decoded forwards only, so one pass finds both ends. `begin` equal to text.size()
  // means that nothing but white space has been seen; `end` moves past each other code point. For
  // " a b " begin becomes 1 and end goes from 2 to 4, which leaves "a b".
  std::size_t begin = text.size(), end = 0, i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const auto c = next_code_point(text, i);
    if (c && is_white_space(*c)) continue;
    if (begin == text.size()) begin = at;
    end = i;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
  // Only one sign is dropped, so "++5" fails at the digit test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the value is below 2^32 before the next multiplication and the
    // 64-bit sum cannot overflow, however long the text is.
    if (value > 0xFFFF'FFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string replace_text(std::string_view text, char c, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == c)
      out.append(with);
    else
      out.push_back(ch);
  }
  return out;
}

std::vector<std::string_view> split_at(std::string_view text, char at) {
  std::vector<std::string_view> pieces;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = text.find(at, begin);
    if (end == std::string_view::npos) {
      // After a separator at the very end, `begin` equals text.size(), which substr accepts, so
      // "a," gives "a" and an empty piece.
      pieces.push_back(text.substr(begin));
      return pieces;
    }
    pieces.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // char may be signed; as an unsigned value, byte E9 gives the table indexes 14 and 9, hence
    // "%E9", and no negative index.
    const auto c = static_cast<unsigned char>(ch);
    if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '-' ||
        ch == '_' || ch == '.' || ch == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace velmoth
