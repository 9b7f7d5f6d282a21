#include "base/full_case.hpp"

#include <unicode/ustring.h>

#include <iterator>

#include "base/text.hpp"

namespace velmoth {

std::string upper_first(std::string_view text) {
  const std::u32string chars = to_utf32(text);
  if (chars.empty()) return std::string();
  const std::u16string first = to_utf16(from_utf32(chars.substr(0, 1)));
  UChar upper[8];  // no full mapping of one character is longer than three
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t n = u_strToUpper(upper, std::size(upper), reinterpret_cast<const UChar*>(first.data()),
                                      static_cast<std::int32_t>(first.size()), "", &status);
  std::string out = U_SUCCESS(status)
                        ? from_utf16_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(upper),
                                                               static_cast<std::size_t>(n)))
                        : from_utf32(std::u32string(1, upper_case(chars[0])));
  return out + from_utf32(std::u32string_view(chars).substr(1));
}

}  // namespace velmoth
