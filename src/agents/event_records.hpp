// The records the agents' short-lived modes make of their input: the events-log line of the
// hook relay and the usage record of the status line. Both are compact JSON with their members
// in the order below, built from at most kStdinLimit bytes of input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmoth {

// How much of standard input the modes read.
inline constexpr std::size_t kStdinLimit = 262144;

// The relayed events.
inline constexpr std::string_view kRelayEvents[] = {"Notification", "Stop", "SessionStart", "SessionEnd",
                                                    "UserPromptSubmit"};

// The events-log line (without its line feed) for the event and the hook input, or nothing when
// the event is not one of kRelayEvents (compared exactly) or the input is not a JSON object.
// Members, each only when the input holds it with that type: "event" (always), "session_id",
// "cwd", "transcript_path", "notification_type" (texts, copied whole), "time" (`time_ms`,
// always), "bg" (the length of the input's "background_tasks" array).
std::optional<std::string> relay_line(std::string_view event, std::string_view input, std::uint64_t time_ms);

// The usage record for the status line's input, or nothing when the input is not a JSON object
// whose rate_limits holds a window object: {"time": `time_ms`, "session_id": copied (null when
// missing), "model": model.display_name when that member exists, else model.id, else null,
// "cost_usd": cost.total_cost_usd as a float when it is a finite number not below zero,
// "five_hour" / "seven_day": {"used_percentage", "resets_at"} copied (null when missing) for
// each window object}.
std::optional<std::string> usage_text(std::string_view input, std::uint64_t time_ms);

}  // namespace velmoth
