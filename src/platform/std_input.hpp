// The process's standard input, as ReadFile on GetStdHandle(STD_INPUT_HANDLE) gives it.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace velmoth::platform {

// Reads until the end of the input or until `max_bytes` bytes were read; the rest stays
// unread. A read error (or no standard input at all) ends the reading: what was read so far
// is the answer.
std::string read_std_input(std::size_t max_bytes);

// One ReadFile on standard input into `buffer`: how many bytes arrived, 0 at the end of the
// input; an interrupted read is repeated. The error is the system's text.
std::expected<std::size_t, std::string> read_std_input_some(char* buffer, std::size_t size);

// WriteFile of all of `bytes` to standard output (an interrupted or short write goes on with
// the rest), then FlushFileBuffers; false when a write fails.
bool write_std_output(std::string_view bytes);

}  // namespace velmoth::platform
