// Test and desk control of the stand-in's sounds (platform/sound.hpp): the calls of this process,
// oldest first, and the looping sound playing now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmoth::platform::standin {

struct SoundCall {
  std::optional<std::string> alias;  // none: a stop
  std::uint32_t flags = 0;
  std::uint64_t at_ms = 0;  // milliseconds since 1970
};
std::vector<SoundCall> sound_calls();
// The alias of the looping sound that plays now: started with SND_LOOP | SND_ASYNC and not yet
// stopped (by a stop or by another sound).
std::optional<std::string> looping_sound();
void clear_sound_calls();

}  // namespace velmoth::platform::standin
