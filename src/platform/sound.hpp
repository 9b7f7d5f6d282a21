// Sounds by name, in the shape of PlaySoundW: a system sound alias (SND_ALIAS), played once or
// looping (SND_LOOP) while the call returns at once (SND_ASYNC). A call without a sound stops
// whatever this process plays.
//
// Stand-in: nothing is heard; each call is recorded with its flags and time, and the looping
// sound that would be playing is kept (standin/sound_control.hpp).
#pragma once

#include <cstdint>

namespace velmoth::platform {

inline constexpr std::uint32_t kSND_ASYNC = 0x0001;
inline constexpr std::uint32_t kSND_NODEFAULT = 0x0002;  // silent when the alias has no sound
inline constexpr std::uint32_t kSND_LOOP = 0x0008;
inline constexpr std::uint32_t kSND_ALIAS = 0x00010000;

// PlaySoundW(sound, NULL, flags): `sound` a zero-terminated alias, or null to stop. False when
// the sound cannot be played.
bool play_sound(const char16_t* sound, std::uint32_t flags);

}  // namespace velmoth::platform
