// The machine's processor times and memory status, in the shape of GetSystemTimes and
// GlobalMemoryStatusEx. Stand-in: the real machine's figures from /proc/stat and /proc/meminfo.
#pragma once

#include <cstdint>
#include <optional>

namespace velmoth::platform {

// GetSystemTimes: processor time summed over all processors since boot, in 100-nanosecond
// units. As on Windows, the kernel time includes the idle time.
struct SystemTimes {
  std::uint64_t idle = 0;
  std::uint64_t kernel = 0;
  std::uint64_t user = 0;
};
// Nothing when the times cannot be read.
std::optional<SystemTimes> get_system_times();

// GlobalMemoryStatusEx, the fields the program reads.
struct MemoryStatus {
  std::uint32_t memory_load = 0;  // percent of physical memory in use
  std::uint64_t total_phys = 0;   // bytes
  std::uint64_t avail_phys = 0;   // bytes available without swapping anything out
};
// Nothing when the status cannot be read.
std::optional<MemoryStatus> global_memory_status();

}  // namespace velmoth::platform
