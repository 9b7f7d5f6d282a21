// Test control of the installed browser (browser_install.hpp): which binary counts as it.
#pragma once

#include <optional>
#include <string>

namespace velmoth::platform::standin {

// The host path of the browser's binary from now on; none: found as on a real machine again.
void set_browser_binary(std::optional<std::string> path);

}  // namespace velmoth::platform::standin
