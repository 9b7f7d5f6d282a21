// The time and the timed waits of the statistics and downloads threads, one seam so that tests
// step those threads by hand instead of waiting out their intervals.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace velmoth {

class ServiceClock {
 public:
  virtual ~ServiceClock() = default;
  // Monotonic milliseconds.
  virtual std::uint64_t now_ms() = 0;
  // Waits on `cv` (its mutex held by `lock`) until `done()` holds or `ms` milliseconds have
  // passed; answers done(). Whoever makes done() true notifies `cv` under that mutex.
  virtual bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::uint64_t ms,
                        const std::function<bool()>& done) = 0;
};

// The steady clock; the program's threads use it.
ServiceClock& steady_service_clock();

}  // namespace velmoth
