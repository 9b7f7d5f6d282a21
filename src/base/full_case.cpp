/*
 * Changes case with ICU's full mappings, working in UTF-16 and returning UTF-8. When ICU reports a
 * failure, both functions fall back to the simple mappings of text.hpp, so a caller gets text back
 * in either case.
 */
#include "base/full_case.hpp"

#include <unicode/ustring.h>

#include <iterator>

#include "base/text.hpp"

namespace velmoth {

std::string upper_first(std::string_view text) {
  const std::u32string chars = to_utf32(text);
  if (chars.empty()) return std::string();
  // One character may take two UTF-16 units, so its size is passed on rather than taken as 1.
  const std::u16string first = to_utf16(from_utf32(chars.substr(0, 1)));
  UChar upper[8];  // no full mapping of one character is longer than three
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale is ICU's root: the result does not follow the user's language, as Turkish i
  // would.
  const std::int32_t n = u_strToUpper(upper, std::size(upper), reinterpret_cast<const UChar*>(first.data()),
                                      static_cast<std::int32_t>(first.size()), "", &status);
  std::string out = U_SUCCESS(status)
                        ? from_utf16_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(upper),
                                                               static_cast<std::size_t>(n)))
                        : from_utf32(std::u32string(1, upper_case(chars[0])));
  return out + from_utf32(std::u32string_view(chars).substr(1));
}

std::string lower_case_full(std::string_view text) {
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  if (ascii) return ascii_lower(text);
  const std::u16string wide = to_utf16(text);
  // Lower-casing can lengthen a text, so there are eight spare units.
  std::u16string out(wide.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t n = u_strToLower(
        reinterpret_cast<UChar*>(out.data()), static_cast<std::int32_t>(out.size()),
        reinterpret_cast<const UChar*>(wide.data()), static_cast<std::int32_t>(wide.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow n is the length needed, so the second attempt has room.
      out.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return lower_case(text);
    out.resize(static_cast<std::size_t>(n));
    return from_utf16_lossy(out);
  }
  return lower_case(text);
}

}  // namespace velmoth
