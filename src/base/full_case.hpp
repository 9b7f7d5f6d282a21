// Full case mappings, where one character may become several: what a name shown with a capital
// first letter needs ("ß" -> "SS"), and whole names lower-cased as Windows-independent text,
// beside the simple one-to-one mappings of text.hpp.
#pragma once

#include <string>
#include <string_view>

namespace velmoth {

// The text with its first character upper-cased by its full mapping, which may be several
// characters ("ß" -> "SS", "ﬁ" -> "FI", "ŉ" -> "ʼN"); the rest as it is.
std::string upper_first(std::string_view text);

// The whole text lower-cased by the full mappings, with the final-sigma rule ("ΟΔΟΣ" ->
// "οδος", "İ" -> "i̇"): how names are lower-cased where they are compared as the lower-case
// text, not as a caseless key. Invalid UTF-8 becomes U+FFFD first.
std::string lower_case_full(std::string_view text);

}  // namespace velmoth
