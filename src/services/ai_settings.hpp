// The user's two switches for the plan readers that work from this PC's own files, Claude and
// Codex, kept in `ai.json` in the data folder; the wake of the Claude usage thread that every
// writer of the Claude switch pulls; the one lock under which the service switches are changed;
// and the small reader of other tools' JSON files under the home folder.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace velmoth {

struct AiSettings {
  bool claude = false;
  bool codex = false;
  bool operator==(const AiSettings&) const = default;
};

// The switches in `text`: a JSON object (other keys skipped; `claude` and `codex` booleans when
// present) or an array of at most two booleans, claude then codex. Nothing when the text is not
// that: not JSON, a duplicate key, a switch that is not a boolean, a longer array.
std::optional<AiSettings> parse_ai_settings(std::string_view text);
// The written form: "{\n  \"claude\": false,\n  \"codex\": true\n}" (no line feed at the end).
std::string ai_settings_text(const AiSettings& s);

// Through the store's loader: a left-over ai.json.tmp removed, reads retried, byte-order marks
// skipped, a damaged file moved to ai.json.bad and logged. Missing or damaged: both off.
AiSettings load_ai_settings();
// One plain read: byte-order marks skipped, nothing retried, removed or moved; any failure reads
// as both off.
AiSettings read_ai_settings_file();
// The atomic save of the written form; the error is the save failure's message.
std::expected<void, std::string> save_ai_settings(const AiSettings& s);
// The `claude` or `codex` switch for that exact id; none for any other.
bool* ai_switch_for(AiSettings& s, std::string_view id);

// Loads, sets one switch and saves, under connections_lock(), and wakes the Claude usage
// thread after a change of the Claude switch. "Unknown AI setting" for another key.
std::expected<void, std::string> set_ai_setting(std::string_view key, bool on);

// The one process-wide lock held by every load-set-save of the service switches, so that two
// writers never undo each other's switch.
std::mutex& connections_lock();

// How writers of the Claude switch reach the Claude usage thread: a refresh flag and the
// thread's wake. A wake that comes before the thread waits is kept for its next wait.
class ClaudeUsageWake {
 public:
  // Sets the refresh flag and wakes the thread.
  void refresh();
  // Reads and clears the refresh flag.
  bool take_refresh() { return refresh_.exchange(false); }
  // Waits until woken, or at most `timeout` when given; takes the wake.
  void park(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  void unpark();

 private:
  std::atomic<bool> refresh_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool token_ = false;
};
ClaudeUsageWake& claude_usage_wake();

// A JSON file under the home folder (another tool's), byte-order marks skipped; the read or
// parse error otherwise.
std::expected<Json, std::string> read_home_json(std::string_view relative);

}  // namespace velmoth
