// Threads and the process's own timing, as the OS reports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmoth::platform {

// Gives the calling thread its OS-visible name (truncated by the OS where it must be).
void set_os_thread_name(const std::string& name);

// The calling process's creation time in milliseconds since 1970-01-01 UTC, if readable.
std::optional<std::int64_t> process_creation_ms();

}  // namespace velmoth::platform
