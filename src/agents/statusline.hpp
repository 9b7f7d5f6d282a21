// --statusline: Claude Code runs this executable as its status-line command with a JSON
// description of the session on standard input. The mode records the plan's rate-limit usage in
// "claude-usage.json" and runs the user's own status line from before ours (the saved one) with
// the same input, its output going straight to Claude Code; it prints nothing of its own.
//
// "claude-usage.json" is compact JSON, written only when the input holds a window object:
// {"time": ms since 1970, "session_id": copied (null when missing), "model": model.display_name
// when that member exists, else model.id, else null, "cost_usd": cost.total_cost_usd as a float
// when it is a finite number not below zero, "five_hour" / "seven_day": {"used_percentage",
// "resets_at"} copied (null when missing) for each window object of rate_limits}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth {

inline constexpr std::size_t kStdinLimit = 262144;

// Standard input up to its end or kStdinLimit bytes; a read error keeps what was read.
std::string read_stdin_limited();

// The usage object's text for the input's bytes, or nothing when the input is not a JSON object
// with a rate_limits member holding a window object.
std::optional<std::string> usage_text(std::string_view input, std::uint64_t time_ms);

// The program and arguments that run `command`: the Bash that CLAUDE_CODE_GIT_BASH_PATH names
// when that file exists, else the bash.exe of the first Git on PATH, else Git's default
// install; "-c" and the command. Without a Bash: powershell -NoProfile -Command <command>.
std::vector<std::string> chained_command_line(const std::string& command);

struct StatuslineFiles {
  std::string settings;
  std::string saved_statusline;
  std::string usage;
};

// The mode: answers the exit code (the chained command's; 0 when there is none or it ran past
// 5 s and was ended with everything it started; 1 when it could not start or its code is lost).
std::uint32_t run_statusline(std::string_view input, const StatuslineFiles& files);
// With standard input and the user's files.
std::uint32_t run_statusline();

}  // namespace velmoth
