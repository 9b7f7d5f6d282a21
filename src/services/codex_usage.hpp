// The Codex card: how much of the user's Codex plan windows is used, read from this PC only.
// First the Codex tool's own session logs (a reading under five minutes old is used at once);
// else the tool itself in its app-server mode, asked once and then ended with its whole process
// tree; else an older session-log reading marked stale, or a note that says why there is none.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "services/usage_card.hpp"

namespace velmoth {

// An RFC 3339 date-time with an offset ("2026-12-14T12:00:00.5Z", "...+01:00") as Unix seconds,
// the fraction dropped; none for any other text.
std::optional<std::int64_t> rfc3339_secs(std::string_view text);

// A JSON time as Unix seconds: an RFC 3339 text with an offset (fractions dropped), an integer
// (saturating), a float (truncated, saturating, NaN 0). None for a missing value, an unreadable
// text or another type.
std::optional<std::int64_t> time_value_secs(const Json* value);

// CODEX_HOME, else ".codex" under USERPROFILE.
std::string codex_home();

// Windows of one session-log line, and its time (ms since 1970).
struct SessionReading {
  std::vector<UsageLimit> limits;
  std::int64_t time_ms = 0;
};

// Where the reading of one session log stands.
struct SessionLimitEntry {
  std::uint64_t position = 0;  // bytes read up to the end of the last complete line
  std::uint64_t size = 0;      // the size seen last
  std::optional<SessionReading> reading;
};
using SessionLimitMap = std::map<std::string, SessionLimitEntry>;

// At most this much of a session log is read per request.
inline constexpr std::size_t kSessionReadBytes = 262'144;

// The reading of one "token_count" line at `now_ms`; none when the line is not one (too short
// or long, no marker, not JSON, another limit id, no readable time, no window).
std::optional<SessionReading> codex_line_reading(std::string_view line, std::int64_t now_ms);
// The newest reading of one log, read on from where the entry stopped (a file that got shorter
// from its start; an unchanged size not at all).
std::optional<SessionReading> read_codex_session_limits(SessionLimitMap& map, std::int64_t now_ms,
                                                        const std::string& path);
// The label of a session-log window of `minutes`.
std::string codex_session_label(std::int64_t minutes);

// The Codex command-line tool: the newest OpenAI\Codex\bin\<v>\codex.exe under LOCALAPPDATA,
// npm\codex.cmd under APPDATA, .local\bin\codex.exe under the home folder. PATH is not searched.
std::optional<std::string> find_codex_cli();

// What the app-server is sent: three lines in one write.
extern const std::string_view kAppServerRequest;
// Reads the app-server's output through `read` (up to N bytes; empty at the end, an error ends
// too) until the answer with id 2: its `result` object, or none. A line longer than 262,144
// bytes or more than 2,097,152 bytes in all stop the reading with none.
std::optional<Json> read_app_server_answer(
    const std::function<std::optional<std::string>(std::size_t)>& read);
// The windows of an answer's result (`rateLimits.primary`, then `secondary`).
std::vector<UsageLimit> app_server_windows(const Json& result);

struct CodexUsageOptions {
  std::chrono::milliseconds answer_wait{15'000};
  std::function<std::int64_t()> now_ms;  // the wall clock unless given
};

// The Codex card. Blocking; always a card.
UsageCard codex_usage(const CodexUsageOptions& options = {});

// The process-wide session-log state (for tests that look at what a request read).
struct SessionLimitCache {
  std::mutex mutex;
  SessionLimitMap map;
};
SessionLimitCache& session_limit_cache();

}  // namespace velmoth
