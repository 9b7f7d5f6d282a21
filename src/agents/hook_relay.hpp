// The hook relay: Claude Code runs "velmoth.exe --hook <event>" on five of its events, and each
// run appends one line about the event to "events.jsonl" in the data folder, which the agent
// session monitor reads.
//
// The line is relay_line (event_records.hpp) and a line feed. Writers take the named mutex
// "Local\VelMothEvents" (waiting at most 2 s, then writing anyway); a log grown past 262,144
// bytes first moves to "events.1.jsonl", replacing it.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmoth {

inline constexpr std::string_view kEventsMutex = "Local\\VelMothEvents";
inline constexpr std::size_t kEventsLogLimit = 262144;  // bytes

// Appends the line for the event and the input to `log_path` (rotating to `old_path`); nothing
// is reported, whatever fails.
void relay_event(std::string_view event, std::string_view input, std::string_view log_path,
                 std::string_view old_path);

// --hook: reads the hook input from standard input and relays it to the user's events log.
// Writes nothing to standard output or error.
void run_hook_relay(std::string_view event);

}  // namespace velmoth
