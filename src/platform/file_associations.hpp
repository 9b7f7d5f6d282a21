// AssocQueryStringW: what the user's file associations say about a file type, such as the
// program that opens ".docx" and its open command.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/com.hpp"

namespace velmoth::platform {

inline constexpr std::uint32_t kASSOCF_INIT_IGNOREUNKNOWN = 0x400;
inline constexpr std::uint32_t kASSOCF_NOTRUNCATE = 0x20;
inline constexpr std::uint32_t kASSOCSTR_COMMAND = 1;
inline constexpr std::uint32_t kASSOCSTR_EXECUTABLE = 2;

// HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION): the type has no program.
inline constexpr HResult kHRESULT_NO_ASSOCIATION = static_cast<HResult>(0x80070483);
// E_POINTER: with ASSOCF_NOTRUNCATE, a buffer too small for the answer (`units` tells the need).
inline constexpr HResult kE_POINTER = static_cast<HResult>(0x80004003);

// `association` is an extension with its dot (".txt"). The answer is written with its NUL;
// `units` is the buffer's size in and the answer's length with its NUL out.
HResult assoc_query_string(std::uint32_t flags, std::uint32_t what, std::u16string_view association,
                           std::span<char16_t> buffer, std::uint32_t* units);

}  // namespace velmoth::platform
