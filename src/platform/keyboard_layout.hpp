// Keyboard layouts and the locale names of their languages: GetKeyboardLayoutList,
// GetKeyboardLayout and GetLocaleInfoW, as far as the program reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmoth::platform {

// A keyboard layout handle (HKL); its low 16 bits are the language id.
using Hkl = std::uint64_t;

// GetKeyboardLayoutList with a zero-length buffer: how many layouts the user has installed.
int get_keyboard_layout_count();
// GetKeyboardLayout: the active layout of the thread (0: the calling thread); 0 for an unknown
// thread.
Hkl get_keyboard_layout(std::uint32_t thread_id);

inline constexpr std::uint32_t kLOCALE_SABBREVLANGNAME = 0x00000003;
inline constexpr std::uint32_t kLOCALE_SENGLISHDISPLAYNAME = 0x00000072;
// GetLocaleInfoW of a language id, as UTF-8; nothing when Windows has no such value.
std::optional<std::string> get_locale_info(std::uint16_t language_id, std::uint32_t lc_type);

// WM_INPUTLANGCHANGEREQUEST and its forward / next-layout values.
inline constexpr std::uint32_t kWM_INPUTLANGCHANGEREQUEST = 0x0050;
inline constexpr std::uint64_t kINPUTLANGCHANGE_FORWARD = 0x0002;
inline constexpr std::int64_t kHKL_NEXT = 1;

}  // namespace velmoth::platform
