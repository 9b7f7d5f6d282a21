// Text as the program handles it: UTF-8 everywhere inside, UTF-16 at the Windows-shaped
// boundary, code points where a rule looks at single characters. Case rules come in two kinds
// and a caller picks the one its data means:
//   ASCII  words of a protocol or a command line (verbs, switches, URL schemes and hosts,
//          ".exe"), and our own English texts; other bytes are left alone;
//   Unicode names of things a person or Windows gives (files, programs, windows, registry
//          keys, tasks, people), through ICU's character data.
// No function here throws on bad input: invalid UTF-8 and unpaired surrogates are replaced by
// U+FFFD or answered as "not valid", as each says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The pieces of `text` between the `at` characters, empty ones included ("a,,b" gives "a", "",
// "b"; "" gives one empty piece). The views point into `text`.
std::vector<std::string_view> split_at(std::string_view text, char at);

// --- UTF-8 validation and conversion -------------------------------------------------------
// Invalid UTF-8 is anything the Unicode standard refuses: a stray continuation byte, a cut
// sequence, an overlong form, an encoded surrogate (ED A0..BF ..) or a value past U+10FFFF.
// Where a reading replaces it, each maximal ill-formed part becomes one U+FFFD (the standard's
// recommended practice, as browsers do): "\xE2\x82" is one U+FFFD, "\xED\xA0\x80" is three.

bool is_valid_utf8(std::string_view bytes);

// The bytes with every invalid part replaced by U+FFFD; valid UTF-8 comes back unchanged.
std::string to_valid_utf8(std::string_view bytes);

// UTF-8 to UTF-16 (invalid parts become U+FFFD).
std::u16string to_utf16(std::string_view text);

// UTF-16 to UTF-8 with unpaired surrogates replaced by U+FFFD.
std::string from_utf16_lossy(std::u16string_view text);

// UTF-16 to UTF-8, or none when the text holds an unpaired surrogate.
std::optional<std::string> from_utf16_strict(std::u16string_view text);

// UTF-8 to code points (invalid parts become U+FFFD).
std::u32string to_utf32(std::string_view text);

// Code points to UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
std::string from_utf32(std::u32string_view text);

// One code point's UTF-8 appended to `out`; a surrogate or a value past U+10FFFF as U+FFFD.
void append_utf8(std::string& out, char32_t c);

// --- ASCII case ----------------------------------------------------------------------------
// Only 'A'..'Z' and 'a'..'z' change; every other byte (UTF-8 included) stays as it is.

char ascii_lower(char c);
char ascii_upper(char c);
std::string ascii_lower(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix);

// --- Unicode case and character classes (ICU) ---------------------------------------------
// Simple mappings, one code point to one, with no language or context rules: the length in
// code points never changes, which is how Windows compares names (no "ß" = "ss"). Invalid
// UTF-8 becomes U+FFFD first.

// Lower case: "ÄÖÜ" -> "äöü", "ẞ" -> "ß", "ß" stays, "İ" (U+0130) -> "i", "Σ" -> "σ" also at
// a word's end. For showing or storing a name lower-cased.
std::string lower_case(std::string_view text);

// The caseless key of a name (Unicode's simple case folding): "ÄÖÜ" -> "äöü", "ẞ" -> "ß",
// "ſ" -> "s", "ß" stays. Unlike lower_case, "İ" stays "İ", so it does not match "i" (nor
// does it on Windows). For comparing and for keys of a map.
std::string fold_case(std::string_view text);

// fold_case(a) == fold_case(b).
bool equals_ignoring_case(std::string_view a, std::string_view b);

char32_t lower_case(char32_t c);
char32_t upper_case(char32_t c);
bool is_upper_case(char32_t c);    // the Uppercase property
bool is_alphabetic(char32_t c);    // the Alphabetic property: letters of any script
bool is_alphanumeric(char32_t c);  // Alphabetic, or a decimal digit of any script
bool is_white_space(char32_t c);   // the White_Space property

// --- Trimming ------------------------------------------------------------------------------

// Without White_Space code points at either end. The UTF-8 form leaves invalid bytes in
// place (they are not white space).
std::u32string_view trim_white_space(std::u32string_view text);
std::string_view trim_white_space(std::string_view text);

// --- Numbers -------------------------------------------------------------------------------

// An unsigned 32-bit decimal number: an optional "+", then one or more ASCII digits and nothing
// else (no white space, no sign alone); none when it is empty, has any other character or
// exceeds 4,294,967,295.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// --- Replacing -----------------------------------------------------------------------------

// A copy of `text` with every `c` (one ASCII character) replaced by `with`: escaping a quote by
// doubling it, and the like.
std::string replace_text(std::string_view text, char c, std::string_view with);

// UTF-8 bytes: ASCII letters, digits and "-", "_", ".", "~" stay; every other byte is "%XX".
std::string percent_encode(std::string_view text);

}  // namespace velmoth
