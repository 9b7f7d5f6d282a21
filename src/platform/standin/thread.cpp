#include "platform/thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace velmoth::platform {

void set_os_thread_name(const std::string& name) {
  // Linux refuses names past 15 bytes; keep the head, the full name lives in our registry.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::optional<std::int64_t> process_creation_ms() {
  // Field 22 of /proc/self/stat is the start time in clock ticks after boot. Against the
  // boot-time clock that gives the process's age, which dated from the wall clock is its
  // creation time (to the tick, unlike the whole seconds of /proc/stat's "btime").
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  for (int i = 3; i <= 22 && (fields >> field); ++i) {
    if (i == 22) start_ticks = std::strtoull(field.c_str(), nullptr, 10);
  }
  long ticks = sysconf(_SC_CLK_TCK);
  timespec boot{}, real{};
  if (ticks <= 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || clock_gettime(CLOCK_REALTIME, &real) != 0)
    return std::nullopt;
  const std::int64_t boot_ms = std::int64_t{boot.tv_sec} * 1000 + boot.tv_nsec / 1000000;
  const std::int64_t real_ms = std::int64_t{real.tv_sec} * 1000 + real.tv_nsec / 1000000;
  const std::int64_t started_after_boot_ms =
      static_cast<std::int64_t>(start_ticks * 1000ULL / static_cast<unsigned long long>(ticks));
  return real_ms - (boot_ms - started_after_boot_ms);
}

}  // namespace velmoth::platform
