// The Windows build number, which decides what the machine can carry: the start refuses builds
// before 19041, and services that need a newer build ask it too.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmoth {

// The environment variable LARKSPAN_BUILD when it holds an unsigned decimal number (surrounding
// white space ignored, an optional "+"), else the registry value CurrentBuildNumber under
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion read the same way (a string
// value of at most 15 characters; a longer one reads as none); 0 when neither can be read.
std::uint32_t windows_build();

// An unsigned 32-bit decimal: surrounding white space cut, an optional "+", digits only.
std::optional<std::uint32_t> parse_build_number(std::string_view text);

}  // namespace velmoth
