// Named mutexes ("Local\NAME"), as CreateMutex / WaitForSingleObject / ReleaseMutex give them:
// one owner at a time across every process of this user, and the abandoned-owner rule: when
// the owner ended without releasing it, the next wait gets the mutex and learns that it was
// abandoned (the data it guards may be half-written).
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "platform/win_types.hpp"

namespace velmoth::platform {

enum class MutexWait {
  Acquired,   // WAIT_OBJECT_0
  Abandoned,  // WAIT_ABANDONED: acquired; the previous owner ended holding it
  TimedOut,   // WAIT_TIMEOUT
  Failed,     // WAIT_FAILED
};

// Move-only; releases the mutex on destruction if still owned (a clean release, as our own
// exit paths do). An owner that dies without running it leaves the mutex abandoned.
class NamedMutex {
 public:
  // CreateMutex: "Local\NAME" (or "Global\NAME", or a bare name). Does not acquire.
  static std::expected<NamedMutex, std::string> open(std::string_view name);

  NamedMutex(NamedMutex&& other) noexcept;
  NamedMutex& operator=(NamedMutex&& other) noexcept;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  ~NamedMutex();

  // Waits up to `timeout` for ownership (0 = just try).
  MutexWait wait(std::chrono::milliseconds timeout);
  // Gives up ownership; false when not owned.
  bool release();
  bool owned() const { return owned_; }

 private:
  explicit NamedMutex(KernelHandle handle) : handle_(handle) {}
  KernelHandle handle_ = kINVALID_HANDLE_VALUE;
  bool owned_ = false;
};

}  // namespace velmoth::platform
