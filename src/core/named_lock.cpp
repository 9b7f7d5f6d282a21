/*
 * Waits on a named mutex for a limited time and answers a hold that has a handle exactly when it
 * is owned.
 */
#include "core/named_lock.hpp"

namespace velmoth {

NamedMutexHold acquire_named_mutex(std::string_view name, std::chrono::milliseconds timeout) {
  auto mutex = platform::NamedMutex::open(name);
  if (!mutex) return {};
  switch (mutex->wait(timeout)) {
    case platform::MutexWait::Acquired:
    case platform::MutexWait::Abandoned: return {true, std::move(*mutex)};
    case platform::MutexWait::TimedOut:
    case platform::MutexWait::Failed: break;
  }
  return {};
}

void release_named_mutex(NamedMutexHold& hold) {
  // Release comes before the reset, which drops the handle it needs.
  if (hold.handle && hold.owned) hold.handle->release();
  hold.handle.reset();
  hold.owned = false;
}

}  // namespace velmoth
