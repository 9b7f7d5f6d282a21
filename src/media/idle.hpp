// The user's idle time: how long ago the last input of this Windows session was. Services slow
// down or pause while nobody uses the computer; the user counts as active while the answer is
// under kUserActiveBelowMs.
#pragma once

#include <cstdint>

namespace velmoth {

inline constexpr std::uint32_t kUserActiveBelowMs = 120'000;

// Milliseconds since the last user input: GetTickCount minus GetLastInputInfo's tick, both
// 32-bit, wrapping modulo 2^32 (so the answer stays right across the counter's wrap every
// 49.7 days). 0 (active) when the last input cannot be read. Any thread; keeps no state.
std::uint32_t idle_ms();

}  // namespace velmoth
