// Claude Code's transcripts and the hook relay's events log.
#include <algorithm>

#include "agents/activity_text.hpp"
#include "agents/transcripts.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace velmoth {
namespace {

// Gives nothing both for an empty line and for one that does not parse, so a truncated line is
// skipped like any other unreadable one. A parsed value may still be a number or an array, which
// is why callers test is_object() next.
std::optional<Json> parse_line(std::string_view line) {
  if (line.empty()) return std::nullopt;
  auto v = parse_json(line);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// The pointer refers into `v` and is good only while `v` lives unchanged. A member holding JSON
// null still gives a non-null pointer.
const Json* at(const Json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

const std::string* string_at(const Json& v, const char* key) {
  const Json* m = at(v, key);
  return m && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

bool true_at(const Json& v, const char* key) {
  const Json* m = at(v, key);
  return m && m->is_boolean() && m->get<bool>();
}

const Json* message_member(const Json& line, const char* key) {
  const Json* message = at(line, "message");
  return message ? at(*message, key) : nullptr;
}

// The two integer tests cover both ways a JSON library may store a whole number, signed or
// unsigned. A negative number, a fraction or a text gives nothing instead of being converted.
std::optional<std::uint64_t> unsigned_at(const Json& v, const char* key) {
  const Json* m = at(v, key);
  if (!m) return std::nullopt;
  if (m->is_number_unsigned()) return m->get<std::uint64_t>();
  if (m->is_number_integer() && m->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(m->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

// The views point into `text`, so its buffer must outlive them. "a\r\n\nb\n" gives "a", "" and
// "b": inner empty lines stay, while a closing line feed adds no extra one.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without a further line feed `end` is the text's size, so this steps one past it and the loop
    // ends.
    start = end + 1;
  }
  return lines;
}

// Walks the lines from newest to oldest three times, since each answer has its own stopping rule:
// the first pass ends once folder and state are both known, the second at a custom title, the
// third at the edge of the last assistant message. Unreadable lines are skipped in all three.
TailInfo claude_tail(std::string_view text) {
  TailInfo info;
  const auto lines = lines_of(text);
  // Pass 1: the working folder and the turn state.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (info.cwd && info.state != TurnState::Undetermined) break;
    const auto line = parse_line(*it);
    if (!line || !line->is_object()) continue;
    if (!info.cwd)
      if (const auto* cwd = string_at(*line, "cwd")) info.cwd = *cwd;
    // A sidechain line may supply the folder above, but it never decides the turn state.
    if (info.state != TurnState::Undetermined || true_at(*line, "isSidechain")) continue;
    const auto* type = string_at(*line, "type");
    if (!type) continue;
    if (*type == "assistant") {
      const Json* stop = message_member(*line, "stop_reason");
      // Only the text "end_turn" means the turn is over. A null or missing stop_reason, or another
      // value such as "tool_use", counts as still working.
      info.state = stop && stop->is_string() && stop->get<std::string>() == "end_turn" ? TurnState::Waiting
                                                                                       : TurnState::Working;
    } else if (*type == "system") {
      const auto* sub = string_at(*line, "subtype");
      // Other system subtypes leave the state undetermined, so an older line decides.
      if (sub && *sub == "turn_duration") info.state = TurnState::Waiting;
    } else if (*type == "user") {
      info.state = TurnState::Working;
    }
  }
  // Pass 2: the title.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const auto line = parse_line(*it);
    if (!line || !line->is_object()) continue;
    const auto* type = string_at(*line, "type");
    if (!type) continue;
    // A custom title outranks the others, so the walk goes on past a summary or ai-title already
    // taken, in case an older line holds one. The newest custom-title line ends the pass even when
    // it has no usable text, and then the title is cleared.
    if (*type == "custom-title") {
      const auto* t = string_at(*line, "customTitle");
      info.title = t ? short_title(*t) : std::nullopt;
      break;
    }
    // Keeps the newest usable summary or ai-title. One that short_title rejects leaves the title
    // unset, so an older line can still fill it.
    if (info.title) continue;
    if (*type == "summary") {
      if (const auto* t = string_at(*line, "summary")) info.title = short_title(*t);
    } else if (*type == "ai-title") {
      if (const auto* t = string_at(*line, "aiTitle")) info.title = short_title(*t);
    }
  }
  // Pass 3: the tool uses of the last assistant message still waiting for their results.
  std::size_t results = 0;
  std::vector<std::pair<std::string, Json>> tools;
  // The outer optional tells whether a message has been started, the inner one holds its id, which
  // the line may lack.
  std::optional<std::optional<std::string>> message;  // set once a message is being collected
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const auto line = parse_line(*it);
    if (!line || !line->is_object() || true_at(*line, "isSidechain")) continue;
    const auto* type = string_at(*line, "type");
    if (!type) continue;
    if (*type == "user") {
      const Json* content = message_member(*line, "content");
      // Content that is not a filled array, such as a prompt stored as plain text, ends the
      // search: tool uses before it are not reported as running.
      if (!content || !content->is_array() || content->empty()) break;
      const auto count =
          static_cast<std::size_t>(std::count_if(content->begin(), content->end(), [](const Json& item) {
            const auto* t = string_at(item, "type");
            return t && *t == "tool_result";
          }));
      // Results met after the message has been started are older than it and belong to earlier
      // calls, so they must not be counted against its tools.
      if (count == 0 || message) break;
      results += count;
    } else if (*type == "assistant") {
      const Json* id_value = message_member(*line, "id");
      std::optional<std::string> id;
      if (id_value && id_value->is_string()) id = id_value->get<std::string>();
      // One message may be spread over several lines that share an id. A line without an id is
      // never joined to another, so such a message is just that line.
      if (message && (!id || *message != id)) break;
      std::vector<std::pair<std::string, Json>> found;
      if (const Json* content = message_member(*line, "content"); content && content->is_array()) {
        for (const Json& item : *content) {
          const auto* t = string_at(item, "type");
          if (!t || *t != "tool_use") continue;
          const auto* name = string_at(item, "name");
          const Json* input = at(item, "input");
          found.emplace_back(name ? *name : std::string(), input ? *input : Json(nullptr));
        }
      }
      // The walk runs backwards, so each older line's tools go in front. This keeps file order and
      // makes tools.front() the message's first call.
      tools.insert(tools.begin(), found.begin(), found.end());
      message = id;
    }
  }
  // Compares counts, not call ids. One Bash call with one result gives 1 < 1, so no activity;
  // three Task calls with one result give 1 < 3 and "Running 3 agents", which counts all the
  // calls, not just the open ones.
  if (results < tools.size()) {
    const bool all_agents = std::all_of(
        tools.begin(), tools.end(), [](const auto& t) { return t.first == "Agent" || t.first == "Task"; });
    if (tools.size() >= 2 && all_agents)
      info.activity = "Running " + std::to_string(tools.size()) + " agents";
    else
      info.activity = doing_text(tools.front().first, tools.front().second);
  }
  return info;
}

namespace {

// The first usable prompt text among `texts`.
std::optional<std::string> first_prompt_of(const std::vector<std::string>& texts) {
  for (const auto& text : texts) {
    const std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty() || trimmed.starts_with('<') || trimmed.starts_with('#')) continue;
    // The first text that passes the filter settles the answer: if short_title finds nothing in
    // it, later texts are not tried.
    return short_title(text);
  }
  return std::nullopt;
}

// Plain text content gives one entry, an array gives the "text" of each item that has one, and
// anything else gives an empty list.
std::vector<std::string> content_texts(const Json* content) {
  std::vector<std::string> texts;
  if (!content) return texts;
  if (content->is_string()) {
    texts.push_back(content->get<std::string>());
  } else if (content->is_array()) {
    for (const Json& item : *content)
      if (const auto* t = string_at(item, "text")) texts.push_back(*t);
  }
  return texts;
}

}  // namespace

// Reads forwards and takes the first user line that yields a prompt, passing over sidechain and
// meta lines. A user line holding only rejected texts does not end the search. Only first_prompt
// is filled here.
HeadInfo claude_head(std::string_view text) {
  HeadInfo info;
  for (std::string_view raw : lines_of(text)) {
    const auto line = parse_line(raw);
    if (!line || !line->is_object()) continue;
    const auto* type = string_at(*line, "type");
    if (!type || *type != "user" || true_at(*line, "isSidechain") || true_at(*line, "isMeta")) continue;
    if (auto prompt = first_prompt_of(content_texts(message_member(*line, "content")))) {
      info.first_prompt = std::move(prompt);
      break;
    }
  }
  return info;
}

// `state` and `activity` are the values to start from, and they come back unchanged when the event
// is too old or of no interest. `t` is compared with the event's time in seconds, with a small
// allowance: a Stop at 100 still applies for t = 103 but not for t = 104.
HookMerge merge_hook_event(const HookEvent& e, std::uint64_t t, TurnState state,
                           std::optional<std::string> activity) {
  HookMerge m;
  m.state = state;
  m.activity = std::move(activity);
  // Leaves the activity alone, so a branch that needs another text sets it itself.
  const auto apply = [&](TurnState s) {
    m.applied = true;
    m.state = s;
    m.event_time = e.time;
  };
  if (e.event == "Stop") {
    // A stop with background tasks left counts as work whatever its age; without them, only a
    // recent enough stop means waiting.
    if (e.bg != 0) {
      apply(TurnState::Working);
      m.activity = "Background tasks";
    } else if (e.time + 3 >= t) {
      apply(TurnState::Waiting);
    }
  } else if (e.event == "SessionEnd") {
    // Sets `drop` alone: `applied` and the state stay as they were.
    m.drop = true;
  } else if (e.event == "Notification") {
    // An idle prompt applies at any age. Other notifications apply only within two seconds: one at
    // 100 counts for t = 102 but not for t = 103.
    const bool idle = e.notification_type == "idle_prompt";
    if (e.time + 2 >= t || idle) {
      apply(TurnState::Waiting);
      m.activity = idle ? "Waiting for you" : "Needs you";
    }
  } else if (e.event == "UserPromptSubmit") {
    if (e.bg != 0 || e.time + 3 >= t) apply(TurnState::Working);
  }
  return m;
}

std::optional<std::pair<std::string, HookEvent>> read_hook_line(std::string_view raw) {
  const auto line = parse_line(raw);
  if (!line || !line->is_object()) return std::nullopt;
  const auto* id = string_at(*line, "session_id");
  const auto* event = string_at(*line, "event");
  if (!id || !event) return std::nullopt;
  HookEvent e;
  e.event = *event;
  if (const auto* type = string_at(*line, "notification_type")) e.notification_type = *type;
  e.bg = unsigned_at(*line, "bg").value_or(0);
  // The log holds milliseconds while merge_hook_event reckons in seconds; the division rounds
  // down, so 12999 becomes 12. A missing time or "bg" reads as 0.
  e.time = unsigned_at(*line, "time").value_or(0) / 1000;
  return std::pair{*id, std::move(e)};
}

// Keeps one event per session: a later line replaces an earlier one, so the order of the log
// matters, not the recorded times.
std::map<std::string, HookEvent> read_hook_lines(std::string_view text) {
  std::map<std::string, HookEvent> events;
  for (std::string_view line : lines_of(text))
    if (auto read = read_hook_line(line)) events[std::move(read->first)] = std::move(read->second);
  return events;
}

}  // namespace velmoth
