/*
 * Reads the system clock for dates and the steady clock for uptime, so setting the system time
 * does not disturb uptime.
 */
#include "base/clock.hpp"

#include <chrono>

namespace velmoth {
namespace {
const auto g_start = std::chrono::steady_clock::now();

template <class Unit>
std::uint64_t since_epoch() {
  const auto d = std::chrono::duration_cast<Unit>(std::chrono::system_clock::now().time_since_epoch());
  // A time before 1970 counts negative and would turn into a huge unsigned number.
  return d.count() < 0 ? 0 : static_cast<std::uint64_t>(d.count());
}
}  // namespace

std::uint64_t now_ms() { return since_epoch<std::chrono::milliseconds>(); }
std::uint64_t now_secs() { return since_epoch<std::chrono::seconds>(); }
std::uint64_t uptime_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start)
          .count());
}

}  // namespace velmoth
