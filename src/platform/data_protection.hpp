// The system's data protection (CryptProtectData, CryptUnprotectData): bytes sealed so that only
// the same account on the same machine can open them again. No description, no extra entropy
// and no prompt are used; the calls are stateless and may be made from any thread.
//
// Stand-in: each account of the machine (the session's account, session_user.hpp) has its own
// 32-byte key, made on first use and kept in the machine folder (mode 0600); the bytes are sealed
// with libsodium's secretbox under it. Bytes sealed under another account, or changed, do not
// open (NTE_BAD_KEY_STATE); bytes too short or without the stand-in's mark are ERROR_INVALID_DATA.
// Test controls: standin/data_protection_control.hpp.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/win_types.hpp"

namespace velmoth::platform {

// Never show a dialog (the only flag the program passes).
inline constexpr std::uint32_t kCRYPTPROTECT_UI_FORBIDDEN = 0x1;

// The codes GetLastError gives after a failed call, in HRESULT form where the system uses one.
inline constexpr std::uint32_t kERROR_INVALID_DATA = 13;
inline constexpr std::uint32_t kNTE_BAD_KEY_STATE = 0x8009000B;

// CryptProtectData(in, no description, no entropy, no prompt, flags): the sealed bytes, or the
// error code.
std::expected<std::string, std::uint32_t> crypt_protect_data(std::string_view in, std::uint32_t flags);
// CryptUnprotectData(in, no description wanted, no entropy, no prompt, flags): the plain bytes,
// or the error code.
std::expected<std::string, std::uint32_t> crypt_unprotect_data(std::string_view in, std::uint32_t flags);

// FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM) of an error code as UTF-8 with trailing white space
// removed; empty when the system has no text for it.
std::string system_message_text(std::uint32_t code);

}  // namespace velmoth::platform
