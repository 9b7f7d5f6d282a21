// Small readers of the user's registry values that several services share. A missing key or
// value, or one of another type, gives the documented fallback; nothing is logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth {

// A string value (REG_SZ) of <root>\<subkey> of at most `max_bytes` bytes as UTF-8 (unpaired
// surrogates read as U+FFFD); none when missing, of another type, longer or unreadable.
std::optional<std::string> read_reg_string(std::uint64_t root, std::string_view subkey, std::string_view name,
                                           std::uint32_t max_bytes = 64 * 1024);

// A value of HKEY_CURRENT_USER\<subkey> of at most 512 bytes; empty otherwise.
std::vector<std::uint8_t> read_hkcu_value_bytes(std::string_view subkey, std::string_view name);

// A DWORD under HKCU\...\Themes\Personalize: 1 non-zero, 0 zero, 2 missing or not a DWORD.
int personalize_flag(std::string_view name);

}  // namespace velmoth
