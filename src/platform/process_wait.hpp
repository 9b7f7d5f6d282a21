// Waiting on another process by its number, as OpenProcess(SYNCHRONIZE) + WaitForSingleObject.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/process.hpp"

namespace velmoth::platform {

enum class ProcessWait {
  Ended,          // the process ended within the time-out
  TimedOut,       // still running when the time-out passed
  NoSuchProcess,  // the number names no process (it has ended)
  AccessDenied,   // the process belongs to someone we may not wait on
  Failed,         // any other failure to open or wait
};

// Waits up to `timeout_ms` (nullopt: without limit; 0: test without waiting).
ProcessWait wait_for_process(ProcessId pid, std::optional<std::uint32_t> timeout_ms);

}  // namespace velmoth::platform
