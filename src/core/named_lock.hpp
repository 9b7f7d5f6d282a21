// Taking a named mutex with a time-out, as the start's data-folder migration and the agents'
// hook relay do: one owner at a time across the processes of this Windows sign-in.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/named_mutex.hpp"

namespace velmoth {

struct NamedMutexHold {
  // Owned: the wait got the mutex (also when its previous owner ended holding it).
  bool owned = false;
  // The mutex, kept only while owned; give it to release_named_mutex.
  std::optional<platform::NamedMutex> handle;
};

// Creates or opens the mutex `name` and waits for it up to `timeout`. A mutex that cannot be
// created or is not owned in time is closed again (answered not owned, without a handle).
NamedMutexHold acquire_named_mutex(std::string_view name, std::chrono::milliseconds timeout);
// Releases and closes an owned mutex; nothing for a hold that does not own one.
void release_named_mutex(NamedMutexHold& hold);

}  // namespace velmoth
