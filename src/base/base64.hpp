// Base64 (the standard alphabet, with padding) for bytes that travel inside JSON texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmoth {

std::string base64_encode(std::string_view bytes);
// Nothing when the text is not base64 throughout.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace velmoth
