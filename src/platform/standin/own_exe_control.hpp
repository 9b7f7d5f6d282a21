// The program's own executable as the stand-in reports it (GetModuleFileName of the program).
// A test binary is not named as the program is; a test that checks what the program writes
// about itself (shortcuts, verbs, registration) names it here.
#pragma once

#include <optional>
#include <string>

namespace velmoth::platform::standin {

// `path` (Windows form) answers own_exe_path() from now on; nothing puts back the real one.
void set_own_exe_path(std::optional<std::string> path);

}  // namespace velmoth::platform::standin
