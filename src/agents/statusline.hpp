// --statusline: Claude Code runs this executable as its status-line command with a JSON
// description of the session on standard input. The mode records the plan's rate-limit usage in
// "claude-usage.json" and runs the user's own status line from before ours (the saved one) with
// the same input, its output going straight to Claude Code; it prints nothing of its own.
//
// "claude-usage.json" holds usage_text (event_records.hpp), written only when the input holds
// a window object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/event_records.hpp"

namespace velmoth {

// Standard input up to its end or kStdinLimit bytes; a read error keeps what was read.
std::string read_stdin_limited();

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
