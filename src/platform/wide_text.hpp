// UTF-16 text as Windows hands it out, and back. Windows' wide strings may hold unpaired
// surrogates; callers choose between a lossy reading (U+FFFD in their place) and a strict one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmoth::platform {

// UTF-8 to UTF-16. Invalid UTF-8 sequences become U+FFFD.
std::u16string to_utf16(std::string_view text);

// UTF-16 to UTF-8, unpaired surrogates replaced by U+FFFD.
std::string from_utf16_lossy(std::u16string_view text);

// UTF-16 to UTF-8, or none when the text holds an unpaired surrogate.
std::optional<std::string> from_utf16_strict(std::u16string_view text);

// The units of `buffer` up to its first NUL, or none when the buffer holds no NUL.
std::optional<std::u16string_view> until_nul(std::u16string_view buffer);

}  // namespace velmoth::platform
