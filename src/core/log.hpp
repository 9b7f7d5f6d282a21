// The program log (velmoth.log in the data folder: "<unix seconds> <message>" per line, rolled
// over to velmoth.log.old past 256,000 bytes), side logs (crash.log, perf.log: rolled over to
// ".log.old" the same way) and start-up milestones logged once each with the time since the
// process was created. A program-log message longer than kLogLineLimitBytes (pages log through
// it) is cut there and marked, so no single line can swamp the log. Nothing here reports a
// failure: a line that cannot be written is lost.
//
// Every layer logs through base/log.hpp's log_line (included here); the program's lines reach
// velmoth.log once the process has installed this log as the sink (install_program_log, at
// process start; the tests' machine fixture does the same).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/log.hpp"

namespace velmoth {

inline constexpr std::uint64_t kLogLimitBytes = 256'000;
inline constexpr std::size_t kLogLineLimitBytes = 8192;
// Ends a message that was cut at kLogLineLimitBytes.
inline constexpr std::string_view kLogCutMarker = " [... cut]";

// Makes velmoth.log the sink of log_line: each line is appended as "<seconds> <text>\n".
void install_program_log();
// Appends "<text>\n" to the side log at `path` (Windows form).
void append_log(std::string_view path, std::string_view text);
// Logs "start: <name> <ms> ms after process start" the first time `name` is seen.
void log_once_uptime(std::string_view name);

}  // namespace velmoth
