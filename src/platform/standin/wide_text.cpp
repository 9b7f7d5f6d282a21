/*
 * Converts between UTF-8 and UTF-16 by way of code points. Both UTF-16 readers share one decoder
 * and differ only at an unpaired surrogate: the lossy one writes U+FFFD, the strict one gives up.
 * Malformed UTF-8 never fails; it turns into U+FFFD.
 */
#include "platform/wide_text.hpp"

#include <cstdint>

namespace velmoth::platform {
namespace {

void put_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes; returns false at the first unpaired surrogate when `strict`.
bool decode(std::u16string_view text, std::string& out, bool strict) {
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // U+1F600.
      put_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // What was decoded so far stays in `out`; the strict caller discards it.
      if (strict) return false;
      put_utf8(out, 0xFFFD);
    } else {
      put_utf8(out, u);
    }
  }
  return true;
}

}  // namespace

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c <= 0xF4) {
      const std::size_t need = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      char32_t v = c & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
      std::size_t k = 1;
      // Stops at the first byte that is no continuation, so E2 82 41 leaves k at 2: one U+FFFD,
      // then 'A' is read afresh.
      for (; k < need && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k) v = (v << 6) | (s[i + k] & 0x3F);
      const bool overlong = (need == 3 && v < 0x800) || (need == 4 && v < 0x10000);
      // Surrogates encoded in UTF-8 are refused too, so the output never holds an unpaired one.
      if (k == need && !overlong && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        cp = v;
        len = need;
      } else {
        len = k;  // the malformed prefix becomes one replacement character
      }
    }
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string from_utf16_lossy(std::u16string_view text) {
  std::string out;
  decode(text, out, false);
  return out;
}

std::optional<std::string> from_utf16_strict(std::u16string_view text) {
  std::string out;
  if (!decode(text, out, true)) return std::nullopt;
  return out;
}

// The result points into `buffer` and must not outlive it. A leading NUL gives an empty view, a
// missing one nothing.
std::optional<std::u16string_view> until_nul(std::u16string_view buffer) {
  const auto nul = buffer.find(u'\0');
  if (nul == std::u16string_view::npos) return std::nullopt;
  return buffer.substr(0, nul);
}

}  // namespace velmoth::platform
