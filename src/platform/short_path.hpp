// GetShortPathNameW: the short (8.3) form of an existing path.
//
// Stand-in: short names do not exist, so there is never a short form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmoth::platform {

// The short form of `path`, or nothing when the file system gives none (then callers use the
// long path).
std::optional<std::string> short_path_name(std::string_view path);

}  // namespace velmoth::platform
