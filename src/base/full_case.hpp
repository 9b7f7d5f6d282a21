// Full case mappings, where one character may become several: what a name shown with a capital
// first letter needs ("ß" -> "SS"), beside the simple one-to-one mappings of text.hpp.
#pragma once

#include <string>
#include <string_view>

namespace velmoth {

// The text with its first character upper-cased by its full mapping, which may be several
// characters ("ß" -> "SS", "ﬁ" -> "FI", "ŉ" -> "ʼN"); the rest as it is.
std::string upper_first(std::string_view text);

}  // namespace velmoth
