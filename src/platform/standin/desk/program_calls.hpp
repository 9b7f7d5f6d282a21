// The program's calls that other programs would notice, noted in the order they came, for
// control::program_calls. Its own lock: a caller may hold the desk's.
#pragma once

#include <string>
#include <vector>

namespace velmoth::platform::desk {

// Notes one call; at most 256 are kept, the oldest dropped.
void note_program_call(std::string what);
void clear_program_calls();
std::vector<std::string> noted_program_calls();

}  // namespace velmoth::platform::desk
