/*
 * Turns a permission hook's input into an "ask" request, sends it through the caller's HookSend
 * and translates the reply into the JSON the agent expects. A second path reports activity with a
 * "moved" request, which carries the same session and tool call key so that it can be matched to
 * an earlier ask. Whenever something does not fit, from unreadable input to a reply with a
 * different id, the result is nothing instead of a decision.
 */
#include "agents/permission_hook.hpp"

#include <algorithm>
#include <cstdio>

#include "signal/signal_request.hpp"
#include "signal/signal_text.hpp"

namespace velmoth {
namespace {

// The first `n` characters of valid UTF-8.
std::string first_chars(std::string_view text, std::size_t n) {
  // Counts only bytes that begin a character and stops at the one after the n-th. For "aéb" and n
  // = 2 it stops at offset 3, the start of "b", so the two bytes of "é" stay together.
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count++ == n) break;
  }
  return std::string(text.substr(0, i));
}

std::string text_member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Tells an empty text from a missing one, which text_member returns alike.
bool has_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

std::optional<Json> hook_object(std::string_view input) {
  auto value = parse_json(input);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

Json ask_request(const std::string& id, const std::string& title, std::string detail, bool cut, Json claude) {
  return json_object_of({{"v", 1},
                         {"op", "ask"},
                         {"id", id},
                         {"title", title},
                         {"detail", std::move(detail)},
                         {"allow", "Allow once"},
                         {"deny", "Deny"},
                         {"timeout", 120},
                         {"cut", cut},
                         {"claude", std::move(claude)}});
}

}  // namespace

std::string hook_allow_output() {
  return R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})";
}

std::string hook_deny_output() {
  return R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"Denied from Larkspan"}}})";
}

// Hashes the tool name, a zero byte and the compact dump of the input into 16 hex digits.
// permission_ask and activity_request must pass the same name and input for one call, or their
// keys will differ.
std::string tool_call_key(std::string_view tool, const Json& input) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  const auto mix = [&](std::string_view bytes) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
  };
  mix(tool);
  // The zero byte keeps the name and the input apart, so that moving a character from one to the
  // other changes the bytes hashed. The explicit length is needed because "\0" alone would convert
  // to an empty view.
  mix(std::string_view("\0", 1));
  mix(dump_json(input));
  // Room for 16 digits and the terminating zero.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// "a\r\nb\n" with "- " gives "- a" and "- b": the carriage return goes, and a closing line feed
// adds no empty line. Empty text gives no lines at all.
std::vector<std::string> prefix_lines(std::string_view text, std::string_view prefix) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(std::string(prefix) + std::string(line));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Lists the non-null fields the caller has not named in `skip`, so that a preview also shows the
// less usual ones. Each entry starts with a line feed and can be appended directly.
std::string extra_fields_text(const Json& input, const std::vector<std::string_view>& skip) {
  std::string out;
  if (!input.is_object()) return out;
  for (const auto& [key, value] : input.items()) {
    if (value.is_null() || std::find(skip.begin(), skip.end(), key) != skip.end()) continue;
    out += "\n" + key + ": " + (value.is_string() ? value.get<std::string>() : dump_json(value));
  }
  return out;
}

// Known tools get a readable layout: a Bash input with command "ls" and timeout 5 becomes "ls",
// then "timeout: 5" on the next line. An unknown tool, or a known one without its main field,
// falls through to the indented dump of the whole input.
std::string tool_preview(std::string_view tool, const Json& input) {
  const bool object = input.is_object();
  if ((tool == "Bash" || tool == "PowerShell") && object && has_text(input, "command"))
    return text_member(input, "command") + extra_fields_text(input, {"command", "description"});
  if (tool == "apply_patch" && object && has_text(input, "command"))
    return text_member(input, "command") + extra_fields_text(input, {"command"});
  if (tool == "Edit" && object && input.contains("file_path"))
    return text_member(input, "file_path") + "\n" +
           joined(prefix_lines(text_member(input, "old_string"), "- ")) + "\n" +
           joined(prefix_lines(text_member(input, "new_string"), "+ ")) +
           extra_fields_text(input, {"file_path", "old_string", "new_string"});
  if (tool == "Write" && object && input.contains("file_path"))
    return text_member(input, "file_path") + "\n\n" + text_member(input, "content") +
           extra_fields_text(input, {"file_path", "content"});
  return dump_json(input, 2);
}

std::optional<Json> permission_ask(std::string_view input, std::string_view agent, const std::string& id) {
  const auto hook = hook_object(input);
  if (!hook || !has_text(*hook, "hook_event_name") ||
      text_member(*hook, "hook_event_name") != "PermissionRequest")
    return std::nullopt;
  const std::string tool = text_member(*hook, "tool_name");
  if (tool.empty() || tool == "AskUserQuestion" || tool == "ExitPlanMode") return std::nullopt;
  const auto in = hook->find("tool_input");
  // A missing input becomes null, just as in activity_request, so both sides hash the same value.
  const Json tool_input = in != hook->end() ? *in : Json(nullptr);

  const std::string preview = tool_preview(tool, tool_input);
  // The shortened name is for display; the key below is made from the full one.
  const std::string short_tool = first_chars(tool, 180);
  const std::string title = std::string(agent == "codex" ? "Codex" : "Claude Code") + ": " + short_tool;
  const Json claude = json_object_of(
      {{"session", first_chars(text_member(*hook, "session_id"), 200)},
       {"cwd", first_chars(text_member(*hook, "cwd"), 400)},
       {"tool", short_tool},
       {"key", tool_call_key(tool, tool_input)},
       {"agent", std::string(agent)},
       {"dir",
        first_chars(text_member(tool_input.is_object() ? tool_input : Json::object(), "workdir"), 400)}});
  // This limit counts characters, but the frame limit counts bytes after JSON escaping and
  // encoding. A detail within the first can still break the second, hence the loop below.
  const std::size_t length = char_count(preview);
  std::size_t n = std::min(kHookDetailChars, length);
  bool cut = length > kHookDetailChars;
  Json request = ask_request(id, title, first_chars(preview, n), cut, claude);
  std::string frame = encode_frame(dump_json(request));
  // Each round keeps nine tenths of the characters, 1000, 900, 810 and so on. Integer division
  // always makes `n` smaller, and 1 becomes 0, so the loop ends even when the other fields alone
  // are too large; the test after it catches that case.
  while (frame.size() > kMaxFrameBytes && n > 0) {
    n = n * 9 / 10;
    cut = true;
    request = ask_request(id, title, first_chars(preview, n), cut, claude);
    frame = encode_frame(dump_json(request));
  }
  // The instance would refuse what the client's own check refuses (a working folder with a
  // control character, say): the agent then asks in its own way.
  if (frame.size() > kMaxFrameBytes || !parse_signal_request(frame)) return std::nullopt;
  return request;
}

std::optional<std::string> run_permission_hook(std::string_view input, std::string_view agent,
                                               const HookSend& send) {
  const std::string id = new_ask_id();
  const auto request = permission_ask(input, agent, id);
  if (!request) return std::nullopt;
  const auto reply = send(*request, kHookAskWaitSeconds);
  // The reply must carry the id made for this very ask, so an answer to another request cannot
  // decide this one.
  if (!reply || !reply->is_object() || !has_text(*reply, "id") || text_member(*reply, "id") != id)
    return std::nullopt;
  const std::string answer = text_member(*reply, "answer");
  if (answer == "allow") return hook_allow_output();
  if (answer == "deny") return hook_deny_output();
  // Any other answer, or none, gives no output and so makes no decision for the agent.
  return std::nullopt;
}

std::optional<Json> activity_request(std::string_view input) {
  const auto hook = hook_object(input);
  if (!hook || text_member(*hook, "session_id").empty() || !has_text(*hook, "hook_event_name"))
    return std::nullopt;
  const std::string event = text_member(*hook, "hook_event_name");
  // Stays null for Stop, SessionEnd and UserPromptSubmit, which concern the session as a whole;
  // the two tool events fill in the key of one call.
  Json key;
  if (event == "PostToolUse" || event == "PostToolUseFailure") {
    if (!has_text(*hook, "tool_name")) return std::nullopt;
    const auto in = hook->find("tool_input");
    key = tool_call_key(text_member(*hook, "tool_name"), in != hook->end() ? *in : Json(nullptr));
  } else if (event != "Stop" && event != "SessionEnd" && event != "UserPromptSubmit") {
    return std::nullopt;
  }
  return json_object_of({{"v", 1},
                         {"op", "moved"},
                         {"session", first_chars(text_member(*hook, "session_id"), 200)},
                         {"key", key}});
}

std::optional<std::string> run_hook_mode(std::string_view input, const std::vector<std::string>& words,
                                         const HookSend& send) {
  // Only the first word counts. "activity" sends its request and ignores the reply, so like an
  // unknown word it returns no output.
  const std::string word = words.empty() ? std::string() : words[0];
  if (word == "permission") return run_permission_hook(input, "", send);
  if (word == "codex") return run_permission_hook(input, "codex", send);
  if (word == "activity")
    if (const auto request = activity_request(input)) (void)send(*request, kHookActivityWaitSeconds);
  return std::nullopt;
}

}  // namespace velmoth
