/*
 * Backs ServiceClock with the steady clock through one shared, stateless object, so a change of
 * the wall clock shifts neither its times nor its waits.
 */
#include "media/sysstat_clock.hpp"

#include <chrono>

namespace velmoth {
namespace {

class SteadyClock final : public ServiceClock {
 public:
  std::uint64_t now_ms() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::uint64_t ms,
                const std::function<bool()>& done) override {
    // done() is tested before the first wait, so a condition that already holds returns at once.
    return cv.wait_for(lock, std::chrono::milliseconds(ms), done);
  }
};

}  // namespace

ServiceClock& steady_service_clock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace velmoth
