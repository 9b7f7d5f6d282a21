// The host's own view of a process, read from /proc: its stat line, executable, owner and
// creation time. One reading for the stand-in's process and process-view facilities; nothing
// outside src/platform/standin/ includes this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmoth::platform::standin {

// The fields of /proc/<pid>/stat the stand-in uses.
struct HostProcessStat {
  std::string comm;                    // field 2, the command name (15 bytes at most)
  char state = '?';                    // field 3: 'Z' and 'X' have ended
  std::uint32_t ppid = 0;              // field 4
  unsigned flags = 0;                  // field 9, the kernel's PF_* flags
  unsigned long long utime_ticks = 0;  // field 14, user time in clock ticks
  unsigned long long stime_ticks = 0;  // field 15, kernel time in clock ticks
  unsigned long long start_ticks = 0;  // field 22, clock ticks after boot
};

// None when the process does not exist (or ended and was reaped) or the line cannot be read.
std::optional<HostProcessStat> read_host_stat(std::uint32_t pid);

// A kernel thread (kthreadd, its children, PF_KTHREAD): Windows lists no such thing.
bool is_kernel_thread(std::uint32_t pid, const HostProcessStat& stat);

// Whether the process has ended (a zombie not yet reaped, or dead).
bool has_ended(const HostProcessStat& stat);

// The creation time in milliseconds since 1970-01-01 UTC, to the clock tick: the start ticks
// against the boot-time clock give the process's age, which dated from the wall clock is its
// creation time (unlike the whole seconds of /proc/stat's "btime"). Two readings of one
// process may differ by a few milliseconds of rounding.
std::optional<std::int64_t> host_creation_ms(const HostProcessStat& stat);

// The executable's host path (" (deleted)" dropped for a replaced file), or none when it
// cannot be read (another user's process, a kernel thread, an ended process).
std::optional<std::string> host_executable(std::uint32_t pid);

// The owner's user id, or none when the process does not exist.
std::optional<unsigned> host_owner_uid(std::uint32_t pid);

}  // namespace velmoth::platform::standin
