/*
 * Turns one tool use of a coding agent into a short phrase. doing_text() picks the phrase by the
 * tool's name: file tools add the last name of their path, shell tools add what command_summary()
 * makes of the command, and MCP tools without a phrase of their own add the server's name. JSON
 * members that are missing or of the wrong type read as empty strings, so odd input only changes
 * the wording. Nothing is kept between calls.
 */
#include "agents/activity_text.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "agents/process_inspection.hpp"
#include "base/text.hpp"

namespace velmoth {
namespace {

// Statements that start with one of these only prepare for the real command, so command_summary()
// passes over them: "cd app && npm test" gives "npm test". The comparison is case-sensitive.
constexpr std::array<std::string_view, 6> kSkipWords = {"cd",     "Set-Location", "pushd",
                                                        "export", "set",          "sleep"};
// Kept in lower case, because the program's name is lowered before it is looked up here.
constexpr std::array<std::string_view, 17> kSubcommandTools = {
    "cargo",  "git", "npm",    "npx", "pnpm",  "yarn",   "bun",     "uv",  "pip",
    "docker", "gh",  "dotnet", "go",  "tauri", "winget", "kubectl", "deno"};
// Brackets are stripped as well, so the "(cd" of a subshell is still known as "cd".
constexpr std::string_view kWordQuotes = "\"'(){}";

template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The pointer leads into `input`, so it is valid only while that object lives unchanged.
const Json* member(const Json& input, const char* key) {
  if (!input.is_object()) return nullptr;
  auto it = input.find(key);
  return it == input.end() ? nullptr : &*it;
}

std::string string_member(const Json& input, const char* key) {
  const Json* v = member(input, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// The words of a statement, split at Unicode white space.
std::vector<std::string> words_of(std::string_view statement) {
  std::vector<std::string> words;
  std::string word;
  for (char32_t c : to_utf32(statement)) {
    if (is_white_space(c)) {
      if (!word.empty()) words.push_back(std::exchange(word, std::string()));
      continue;
    }
    word += from_utf32(std::u32string(1, c));
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool is_subcommand_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
         c == '_';
}

// The server of an "mcp__" tool: "mcp__claude_ai_Linear__list" -> "Linear".
std::string mcp_server(std::string_view name) {
  // The caller has checked the "mcp__" prefix, so there are five characters to skip.
  std::string_view rest = name.substr(5);
  if (const std::size_t cut = rest.find("__"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  while (rest.starts_with("claude_ai_")) rest.remove_prefix(10);
  std::string out(rest);
  for (char& c : out)
    if (c == '_' || c == '-') c = ' ';
  return out;
}

}  // namespace

std::string_view strip_chars(std::string_view text, std::string_view chars) {
  while (!text.empty() && chars.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  while (!text.empty() && chars.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

// Takes the first statement that names a program worth showing. "&&" cuts twice and leaves an
// empty statement in between, which is skipped for having no words.
std::string command_summary(std::string_view command) {
  std::size_t start = 0;
  while (start <= command.size()) {
    std::size_t end = command.find_first_of("\n;|&", start);
    if (end == std::string_view::npos) end = command.size();
    const std::string_view statement = command.substr(start, end - start);
    // After the last statement this goes one past the size, which ends the loop.
    start = end + 1;
    const auto words = words_of(statement);
    if (words.empty()) continue;
    const std::string_view stripped = strip_chars(words[0], kWordQuotes);
    if (stripped.empty()) continue;
    std::string program = folder_name(stripped);
    if (program.ends_with(".exe") || program.ends_with(".EXE")) program.resize(program.size() - 4);
    // A variable or an assignment in first place drops the whole statement: "$n = 5; git status"
    // gives "git status".
    if (one_of(program, kSkipWords) || program.starts_with('$') || program.find('=') != std::string::npos)
      continue;
    if (one_of(std::string_view(ascii_lower(program)), kSubcommandTools) && words.size() >= 2) {
      const std::string_view sub = strip_chars(words[1], kWordQuotes);
      // The second word is shown only when it looks like a sub-command: "yarn build:web" stays
      // whole, while "git -C repo status" gives just "git".
      if (sub.size() <= 20 && !sub.starts_with('-') &&
          std::all_of(sub.begin(), sub.end(), is_subcommand_char))
        return program + " " + std::string(sub);
    }
    return program;
  }
  return "a command";
}

std::string tool_file_name(const Json& input) {
  std::string path = string_member(input, "file_path");
  if (path.empty()) path = string_member(input, "notebook_path");
  return folder_name(strip_chars(path, "\"'"));
}

std::string doing_text(std::string_view tool, const Json& input) {
  auto is = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), tool) != names.end();
  };
  if (is({"Read"})) return "Reading " + tool_file_name(input);
  if (is({"Edit", "Write", "MultiEdit", "NotebookEdit"})) return "Editing " + tool_file_name(input);
  if (is({"Bash", "PowerShell", "shell", "exec_command"})) {
    std::string command = string_member(input, "command");
    // Read when "command" is missing, empty or not a string.
    if (command.empty()) command = string_member(input, "cmd");
    return "Running " + command_summary(command);
  }
  if (is({"Grep", "Glob", "LS", "ToolSearch"})) return "Searching the code";
  if (is({"Task", "Agent", "spawn_agent"})) return "Running an agent";
  if (is({"SendMessage", "send_message", "followup_task"})) return "Messaging an agent";
  if (is({"wait", "Monitor", "TaskOutput"})) return "Waiting on a task";
  if (is({"TodoWrite", "TaskCreate", "TaskUpdate"})) return "Planning";
  // This prefix has to be tested before the general "mcp__" case below, which would otherwise give
  // "Using claude in chrome".
  if (is({"WebFetch", "WebSearch", "web_search"}) || tool.starts_with("mcp__claude-in-chrome__"))
    return "Browsing";
  if (is({"Skill"})) return "Loading a skill";
  if (is({"ExitPlanMode", "AskUserQuestion"})) return "Waiting for you";
  if (tool.starts_with("mcp__")) return "Using " + mcp_server(tool);
  return "Using " + std::string(tool);
}

std::optional<std::string> text_after_marker(std::string_view text, std::string_view marker) {
  const std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + marker.size());
  // Without a line feed find() gives npos, which substr() clamps to the rest of the text.
  return std::string(rest.substr(0, rest.find('\n')));
}

std::optional<std::string> short_title(std::string_view text) {
  std::string_view line = trim_white_space(text);
  line = trim_white_space(line.substr(0, line.find('\n')));
  if (line.empty()) return std::nullopt;
  // Length is counted in code points, so the cut cannot split a UTF-8 sequence. 61 characters
  // become 59 and the ellipsis, 60 in all.
  const std::u32string chars = to_utf32(line);
  if (chars.size() <= 60) return std::string(line);
  return from_utf32(std::u32string_view(chars).substr(0, 59)) + "\u2026";
}

}  // namespace velmoth
