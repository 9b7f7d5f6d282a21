// Small process routines shared by the single-instance hand-over, the guard and restart.
#pragma once

#include <cstdint>
#include <optional>

namespace velmoth {

// True when the process has ended within the time-out or does not exist; false when the
// time-out passed or the process could not be opened (another user's, say). A time-out of 0
// tests without waiting; none waits without limit.
bool wait_process_exit(std::uint32_t pid, std::optional<std::uint32_t> timeout_ms);

}  // namespace velmoth
