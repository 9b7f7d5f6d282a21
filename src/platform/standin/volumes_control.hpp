// Test control of the stand-in's drives: a drive can report less free space than its host
// folder has, as a nearly full disk would.
#pragma once

#include <cstdint>
#include <optional>

namespace velmoth::platform::standin {

// GetDiskFreeSpaceExW on any folder of drive `letter` reports `bytes` free to the caller (and
// free in all) from now on; none gives the host's figures back. Process-wide.
void set_free_space(char letter, std::optional<std::uint64_t> bytes);

}  // namespace velmoth::platform::standin
