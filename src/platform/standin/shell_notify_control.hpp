// Test control of the stand-in's SHChangeNotify record.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace velmoth::platform::standin {

// Every sh_change_notify of this process as {event, flags}, oldest first (cleared with
// clear_shell_executed).
std::vector<std::pair<std::int32_t, std::uint32_t>> shell_change_notifies();

}  // namespace velmoth::platform::standin
