// What the agents' own files say about a session: the end (tail) and the start (head) of a
// Claude Code transcript or a Codex rollout, the hook relay's last event for a Claude Code
// session, and the Codex session index. Pure functions of the texts given; lines that do not
// parse, are not objects or carry members of another type are passed over, never an error.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth {

enum class TurnState { Undetermined, Working, Waiting };

struct TailInfo {
  std::optional<std::string> cwd;
  std::optional<std::string> title;
  TurnState state = TurnState::Undetermined;
  std::optional<std::string> activity;
  bool operator==(const TailInfo&) const = default;
};

struct HeadInfo {
  std::optional<std::string> cwd;  // Codex only
  std::optional<std::string> first_prompt;
  bool operator==(const HeadInfo&) const = default;
};

// The last hook-relay line of one Claude Code session.
struct HookEvent {
  std::string event;
  std::string notification_type;  // empty when the line had none
  std::uint64_t bg = 0;           // background tasks
  std::uint64_t time = 0;         // Unix seconds (the line's milliseconds / 1000)
};

// The lines of a text from the last to the first ("\n" or "\r\n" ends a line).
std::vector<std::string_view> lines_of(std::string_view text);

// --- Claude Code ---------------------------------------------------------------------------

// The working folder (last line with a string cwd), the turn state (last main-chain user or
// assistant line, or a turn_duration system line), the title (last custom title, else the last
// summary or AI title) and the activity (the still unanswered tool uses of the last assistant
// message).
TailInfo claude_tail(std::string_view text);
// The first prompt: the first user text (not sidechain, not meta) that does not begin with "<"
// or "#", as short_title.
HeadInfo claude_head(std::string_view text);

// What a hook event does to a session whose transcript was last written at `transcript_time`.
struct HookMerge {
  bool drop = false;
  bool applied = false;
  TurnState state = TurnState::Undetermined;
  std::optional<std::string> activity;
  std::uint64_t event_time = 0;
};
// Starts from `state` and `activity`; Stop, Notification, UserPromptSubmit and SessionEnd act.
HookMerge merge_hook_event(const HookEvent& event, std::uint64_t transcript_time, TurnState state,
                           std::optional<std::string> activity);

// One events-log line as a session id and its event; none for a line without a string session_id
// and a string event.
std::optional<std::pair<std::string, HookEvent>> read_hook_line(std::string_view line);
// Every line of the text, the last line of a session winning.
std::map<std::string, HookEvent> read_hook_lines(std::string_view text);

// --- Codex ---------------------------------------------------------------------------------

// The turn state and the activity of a rollout's end (no folder, no title).
TailInfo codex_tail(std::string_view text);
// The working folder (the first "cwd":" in the text) and the first prompt.
HeadInfo codex_head(std::string_view text);
// The session index text: id -> short_title of thread_name (a later line wins).
std::map<std::string, std::string> read_codex_index(std::string_view text);
// The key of a rollout file name without extension: its last 36 bytes (the session id), empty
// when that cut falls inside a character.
std::string codex_session_key(std::string_view stem);

}  // namespace velmoth
