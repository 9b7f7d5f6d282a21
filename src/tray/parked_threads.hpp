// The parked threads: the toasts and badges readers sleep here between passes, and
// `wake_parked_threads` ends every such sleep at once, so a reader does its next pass as soon as
// the user comes back or the dock is shown again. A wake that comes while a reader works is kept
// for its next sleep, which then returns at once.
#pragma once

#include <chrono>
#include <cstdint>

namespace velmoth {

// One reader's place in the list; made on the reader's thread before its first pass.
class ParkedThread {
 public:
  ParkedThread();
  // Sleeps up to `timeout`; true when woken (also by a wake that came since the last sleep).
  bool sleep_for(std::chrono::milliseconds timeout);

 private:
  std::uint64_t seen_;
};

// Wakes every parked reader. Any thread.
void wake_parked_threads();

}  // namespace velmoth
