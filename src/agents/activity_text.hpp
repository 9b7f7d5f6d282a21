// The short line the pages show for what a coding agent is doing ("Reading app.ts", "Running
// npm test", "Searching the code"), made from one tool use (its name and JSON input), and the
// text helpers the Claude Code and Codex readers share. Pure functions; nothing fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace velmoth {

// The activity of one tool use; never empty. Tool names are compared exactly. An input that is
// not an object counts as one without members.
std::string doing_text(std::string_view tool, const Json& input);

// The program of a command line, with the sub-command for well-known tools ("git status",
// "npm run"); "a command" when no statement names one.
std::string command_summary(std::string_view command);

// The file name of a file tool's input: file_path (non-empty), else notebook_path, quotes
// stripped from both ends, then its last name; possibly empty.
std::string tool_file_name(const Json& input);

// What follows the first `marker` up to the next line feed or the end; none without the marker.
std::optional<std::string> text_after_marker(std::string_view text, std::string_view marker);

// The first line of the trimmed text, trimmed: whole when at most 60 characters, else its first
// 59 characters and "…"; none when it is empty.
std::optional<std::string> short_title(std::string_view text);

// The text with every character of `chars` stripped from both ends.
std::string_view strip_chars(std::string_view text, std::string_view chars);

}  // namespace velmoth
