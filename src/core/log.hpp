// The program log (velmoth.log in the data folder: "<unix seconds> <message>" per line, begun
// afresh past 256,000 bytes), side logs (crash.log, perf.log: rolled over to ".log.old") and
// start-up milestones logged once each with the time since the process was created. Nothing
// here reports a failure: a line that cannot be written is lost.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmoth {

inline constexpr std::uint64_t kLogLimitBytes = 256'000;

// Appends "<seconds> <text>\n" to velmoth.log. Messages begin with their area ("bar: ...").
void log_line(std::string_view text);
// Appends "<text>\n" to the side log at `path` (Windows form).
void append_log(std::string_view path, std::string_view text);
// Logs "start: <name> <ms> ms after process start" the first time `name` is seen.
void log_once_uptime(std::string_view name);

}  // namespace velmoth
