// Codex's rollout files and its session index.
#include "agents/activity_text.hpp"
#include "agents/process_inspection.hpp"
#include "agents/transcripts.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace velmoth {
namespace {

// Anything but a JSON object gives nothing, so callers can look up members without testing the
// type again.
std::optional<Json> parse_object(std::string_view line) {
  if (line.empty()) return std::nullopt;
  auto v = parse_json(line);
  if (!v || !v->is_object()) return std::nullopt;
  return std::move(*v);
}

const std::string* string_at(const Json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

const Json* object_at(const Json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it != v.end() && it->is_object() ? &*it : nullptr;
}

// A null pointer compares as false, so the result of string_at can be passed in directly.
bool is(const std::string* s, std::string_view value) { return s && *s == value; }

// Guesses the activity from the free text of the tool's input: first patch headers, then a command
// call, and last the tool's name. An input holding both a patch and a command is therefore shown
// as editing.
std::string custom_tool_activity(const Json& payload, const std::string& name) {
  const auto* input_value = string_at(payload, "input");
  const std::string input = input_value ? *input_value : std::string();
  auto path = text_after_marker(input, "*** Update File: ");
  if (!path) path = text_after_marker(input, "*** Add File: ");
  if (path) return "Editing " + folder_name(strip_chars(trim_white_space(*path), "\"'"));
  static constexpr std::string_view kMarkers[] = {"exec_command({cmd:\"", "exec_command({cmd:'",
                                                  "exec_command({\"cmd\":\""};
  for (std::string_view marker : kMarkers) {
    if (auto rest = text_after_marker(input, marker)) {
      // Cuts the command at the next quote of either kind. With no quote left, find_first_of gives
      // npos and substr keeps the whole rest.
      const std::size_t cut = rest->find_first_of("\"'");
      return "Running " + command_summary(std::string_view(*rest).substr(0, cut));
    }
  }
  if (name == "exec") return "Running code";
  return doing_text(name, Json(nullptr));
}

std::optional<std::string> function_call_activity(const Json& payload, const std::string& name) {
  // "arguments" is a text that itself holds JSON, so it needs a second parse. If that fails,
  // `args` stays null and the activity comes from the namespace or the name.
  Json args(nullptr);
  if (const auto* text = string_at(payload, "arguments"))
    if (auto parsed = parse_json(*text)) args = std::move(*parsed);
  const Json* command = nullptr;
  if (args.is_object()) {
    // "command" is preferred by its presence, not its type: if it holds neither a text nor an
    // array with a text in it, "cmd" is not tried and the code below falls back to the name.
    if (auto it = args.find("command"); it != args.end())
      command = &*it;
    else if (auto c = args.find("cmd"); c != args.end())
      command = &*c;
  }
  if (command) {
    if (command->is_string()) return "Running " + command_summary(command->get<std::string>());
    if (command->is_array()) {
      // The last text of the array stands for the command: ["bash", "-lc", "ls"] is summed up from
      // "ls", not from the shell that runs it.
      const std::string* last = nullptr;
      for (const Json& item : *command)
        if (item.is_string()) last = item.get_ptr<const std::string*>();
      if (last) return "Running " + command_summary(*last);
    }
  }
  if (is(string_at(payload, "namespace"), "mcp__cua_repl")) return "Using the computer";
  return doing_text(name, args);
}

// Chooses the wording by the payload's type. Types that are no tool call, such as a message or
// reasoning, give nothing, which codex_tail takes as no current activity.
std::optional<std::string> codex_activity(const Json& line) {
  const Json* payload = object_at(line, "payload");
  if (!payload) return std::nullopt;
  const auto* name_value = string_at(*payload, "name");
  const std::string name = name_value ? *name_value : std::string();
  const auto* kind = string_at(*payload, "type");
  if (!kind) return std::nullopt;
  if (*kind == "local_shell_call") {
    // Each text item overwrites the one before, so the last one remains. Without an action or an
    // array the command stays empty.
    std::string command;
    if (const Json* action = object_at(*payload, "action")) {
      auto it = action->find("command");
      if (it != action->end() && it->is_array())
        for (const Json& item : *it)
          if (item.is_string()) command = item.get<std::string>();
    }
    return "Running " + command_summary(command);
  }
  if (*kind == "custom_tool_call") return custom_tool_activity(*payload, name);
  if (*kind == "web_search_call") return std::string("Browsing");
  if (*kind == "function_call") return function_call_activity(*payload, name);
  return std::nullopt;
}

}  // namespace

// Finds state and activity in a single walk from the newest line back. The two are settled
// separately, often by different lines, and the walk stops once both are known.
TailInfo codex_tail(std::string_view text) {
  TailInfo info;
  const auto lines = lines_of(text);
  bool state_known = false;
  bool activity_known = false;
  for (auto it = lines.rbegin(); it != lines.rend() && !(state_known && activity_known); ++it) {
    const auto line = parse_object(*it);
    if (!line) continue;
    const auto* type = string_at(*line, "type");
    const Json* payload = object_at(*line, "payload");
    const auto* kind = payload ? string_at(*payload, "type") : nullptr;
    // The newest response_item settles the activity even when it gives none. A message written
    // after a tool call thus clears the activity instead of letting the older call show as
    // running.
    if (!activity_known && is(type, "response_item")) {
      activity_known = true;
      info.activity = codex_activity(*line);
    }
    if (state_known || !kind) continue;
    if (is(type, "event_msg")) {
      if (*kind == "task_started")
        info.state = TurnState::Working;
      else if (*kind == "task_complete" || *kind == "turn_aborted")
        info.state = TurnState::Waiting;
    } else if (is(type, "response_item")) {
      // Only an assistant message in the "final_answer" phase ends the turn. A user message, or an
      // assistant message in another phase, means work is going on.
      if (*kind == "message") {
        const bool final_answer =
            is(string_at(*payload, "role"), "assistant") && is(string_at(*payload, "phase"), "final_answer");
        info.state = final_answer ? TurnState::Waiting : TurnState::Working;
      } else if (*kind == "reasoning" || *kind == "function_call" || *kind == "custom_tool_call" ||
                 *kind == "local_shell_call" || *kind == "function_call_output" ||
                 *kind == "custom_tool_call_output") {
        info.state = TurnState::Working;
      }
    }
    // Other kinds leave the state undetermined, so the walk goes on to older lines for it.
    state_known = info.state != TurnState::Undetermined;
  }
  return info;
}

// Finds the folder by searching the raw text, which works even when the line holding it is cut off
// further on. The first prompt does need whole lines, as each is parsed.
HeadInfo codex_head(std::string_view text) {
  HeadInfo info;
  static constexpr std::string_view kCwd = "\"cwd\":\"";
  if (const std::size_t at = text.find(kCwd); at != std::string_view::npos) {
    // Points at the value's opening quote: the marker is 7 bytes long and ends with that quote, so
    // a match at 10 puts `open` at 16.
    const std::size_t open = at + kCwd.size() - 1;
    // The scan steps over a backslash together with the byte after it, so an escaped quote does
    // not end the value. A backslash as the last byte takes `i` past the end, which the next test
    // handles.
    std::size_t i = open + 1;
    while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
    if (i < text.size()) {
      // The slice includes both quotes and so is a JSON text of its own; parsing it resolves the
      // escapes, turning "C:\\work" into C:\work.
      auto decoded = parse_json(text.substr(open, i - open + 1));
      if (decoded && decoded->is_string()) info.cwd = decoded->get<std::string>();
    }
  }
  for (std::string_view raw : lines_of(text)) {
    const auto line = parse_object(raw);
    if (!line) continue;
    const Json* payload = object_at(*line, "payload");
    // Only the payload's role is tested, not the type of the line.
    if (!payload || !is(string_at(*payload, "role"), "user")) continue;
    std::vector<std::string> texts;
    if (auto it = payload->find("content"); it != payload->end()) {
      if (it->is_string())
        texts.push_back(it->get<std::string>());
      else if (it->is_array())
        for (const Json& item : *it)
          if (const auto* t = string_at(item, "text")) texts.push_back(*t);
    }
    for (const auto& t : texts) {
      const std::string_view trimmed = trim_white_space(t);
      if (trimmed.empty() || trimmed.starts_with('<') || trimmed.starts_with('#')) continue;
      // The first text to pass the filter ends the whole search, even if short_title makes nothing
      // of it.
      info.first_prompt = short_title(t);
      return info;
    }
  }
  return info;
}

std::map<std::string, std::string> read_codex_index(std::string_view text) {
  std::map<std::string, std::string> index;
  for (std::string_view raw : lines_of(text)) {
    const auto line = parse_object(raw);
    if (!line) continue;
    const auto* id = string_at(*line, "id");
    const auto* name = string_at(*line, "thread_name");
    if (!id || !name) continue;
    // A later line for the same id replaces the earlier title, but one whose name gives no title
    // leaves the earlier one in place.
    if (auto title = short_title(*name)) index[*id] = std::move(*title);
  }
  return index;
}

// The key is the last 36 bytes of a longer stem: with 40 bytes it starts at offset 4. A stem of 36
// bytes or fewer is returned whole.
std::string codex_session_key(std::string_view stem) {
  if (stem.size() <= 36) return std::string(stem);
  const std::string_view key = stem.substr(stem.size() - 36);
  // A first byte of the form 10xxxxxx means the cut fell inside a UTF-8 character. The result is
  // then empty rather than broken text.
  if ((static_cast<unsigned char>(key[0]) & 0xC0) == 0x80) return std::string();
  return std::string(key);
}

}  // namespace velmoth
