// UTF-16 text as Windows hands it out, and back. Windows' wide strings may hold unpaired
// surrogates; callers choose between a lossy reading (U+FFFD in their place) and a strict one.
// The conversions are base/text.hpp's; this header adds the reading of a NUL-ended buffer.
#pragma once

#include <optional>
#include <string_view>

#include "base/text.hpp"

namespace velmoth::platform {

using velmoth::from_utf16_lossy;
using velmoth::from_utf16_strict;
using velmoth::to_utf16;

// The units of `buffer` up to its first NUL, or none when the buffer holds no NUL.
inline std::optional<std::u16string_view> until_nul(std::u16string_view buffer) {
  const auto nul = buffer.find(u'\0');
  if (nul == std::u16string_view::npos) return std::nullopt;
  return buffer.substr(0, nul);
}

}  // namespace velmoth::platform
