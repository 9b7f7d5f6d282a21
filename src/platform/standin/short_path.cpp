/*
 * Answers none for every path, without looking at it.
 */
#include "platform/short_path.hpp"

namespace velmoth::platform {

std::optional<std::string> short_path_name(std::string_view) { return std::nullopt; }

}  // namespace velmoth::platform
