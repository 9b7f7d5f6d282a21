/*
 * Records sound requests without playing anything. play_sound appends each call to one list of the
 * process and keeps track of the looping alias, while the control functions copy or clear both
 * under the same mutex.
 */
#include "platform/sound.hpp"

#include <mutex>

#include "base/clock.hpp"
#include "platform/standin/sound_control.hpp"
#include "platform/wide_text.hpp"

namespace velmoth::platform {

namespace {

struct Sounds {
  std::mutex mutex;
  std::vector<standin::SoundCall> calls;
  std::optional<std::string> looping;
};

Sounds& sounds() {
  // Built on first use, so calls from other static initialisers work too.
  static Sounds s;
  return s;
}

}  // namespace

bool play_sound(const char16_t* sound, std::uint32_t flags) {
  Sounds& s = sounds();
  std::lock_guard lock(s.mutex);
  standin::SoundCall call;
  // A null sound leaves the alias unset, which marks the call as a stop.
  if (sound != nullptr) call.alias = from_utf16_lossy(std::u16string_view(sound));
  call.flags = flags;
  call.at_ms = now_ms();
  // Any call ends what plays; a looping asynchronous one plays until the next call.
  s.looping.reset();
  // A loop without the asynchronous flag is recorded but not held as playing.
  if (call.alias && (flags & kSND_LOOP) != 0 && (flags & kSND_ASYNC) != 0) s.looping = call.alias;
  s.calls.push_back(std::move(call));
  return true;
}

namespace standin {

std::vector<SoundCall> sound_calls() {
  std::lock_guard lock(sounds().mutex);
  return sounds().calls;
}

std::optional<std::string> looping_sound() {
  std::lock_guard lock(sounds().mutex);
  return sounds().looping;
}

void clear_sound_calls() {
  std::lock_guard lock(sounds().mutex);
  sounds().calls.clear();
  sounds().looping.reset();
}

}  // namespace standin
}  // namespace velmoth::platform
