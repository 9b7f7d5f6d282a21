// Time as the program counts it.
#pragma once

#include <cstdint>

namespace velmoth {

// Milliseconds since 1970-01-01 UTC; 0 when the clock is set before that.
std::uint64_t now_ms();
// Whole seconds since 1970-01-01 UTC; 0 when the clock is set before that.
std::uint64_t now_secs();
// Milliseconds since this process started counting (monotonic; first use of the clock module).
std::uint64_t uptime_ms();

}  // namespace velmoth
