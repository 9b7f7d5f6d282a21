// Text quoted for a script that a web view runs.
#pragma once

#include <string>
#include <string_view>

namespace velmoth {

// The text as a JavaScript string literal (its JSON form, which a script reads back as the
// same text), invalid UTF-8 replaced by U+FFFD so that the script itself is valid UTF-8.
std::string js_string(std::string_view text);

}  // namespace velmoth
