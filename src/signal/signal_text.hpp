// The character rules of the signal channel's texts: what counts as a control or an invisible
// character, and the cleaning that every text from a client goes through before anything of
// the program keeps or shows it. Pure functions over UTF-8; no state.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velmoth {

// U+0000 to U+001F and U+007F to U+009F.
bool is_control_char(char32_t c);
// U+00AD, U+034F, U+061C, U+115F, U+1160, U+180E, U+2800, U+3164, U+FEFF, U+FFA0, U+200B-U+200F,
// U+2028-U+202E, U+2060-U+2064, U+2066-U+206F, U+FE00-U+FE0F, U+FFF9-U+FFFB, U+E0000-U+E0FFF.
bool is_invisible_char(char32_t c);
// At most 1,000 characters (Unicode scalar values) of UTF-8, no control character but tab and
// line feed, and no invisible character.
bool is_clean_text(std::string_view text);

// A one-line text from a client: control and invisible characters become spaces, White_Space is
// trimmed from both ends; then "missing text" when empty and `required`, "text too long" past
// `max_chars` characters. An absent text counts as empty.
std::expected<std::string, std::string> clean_text(const std::optional<std::string>& text,
                                                   std::size_t max_chars, bool required);
// A multi-line detail: CR LF becomes LF; more than 5,000 characters is "detail too long"; then
// every control character but tab and LF, and every invisible character, is shown as "<U+XXXX>".
std::expected<std::string, std::string> clean_detail(const std::optional<std::string>& detail);
// 1 to 64 bytes of ASCII letters, digits, ".", "_", "-" and ":"; else "bad id".
std::expected<std::string, std::string> check_signal_id(const std::optional<std::string>& id);
// An http(s) link (scheme in any case) of at most 500 bytes, with a host part that does not begin
// with "/", and no white-space, control or invisible character anywhere.
bool check_link(std::string_view link);
// An absolute Windows path (drive or share) of at most 520 bytes, not in the \\?\ or \\.\ form,
// without control or invisible characters.
bool check_shelf_path(std::string_view path);

// The number of characters (Unicode scalar values) of valid UTF-8.
std::size_t char_count(std::string_view text);

}  // namespace velmoth
