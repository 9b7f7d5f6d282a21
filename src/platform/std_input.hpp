// The process's standard input, as ReadFile on GetStdHandle(STD_INPUT_HANDLE) gives it.
#pragma once

#include <cstddef>
#include <string>

namespace velmoth::platform {

// Reads until the end of the input or until `max_bytes` bytes were read; the rest stays
// unread. A read error (or no standard input at all) ends the reading: what was read so far
// is the answer.
std::string read_std_input(std::size_t max_bytes);

}  // namespace velmoth::platform
