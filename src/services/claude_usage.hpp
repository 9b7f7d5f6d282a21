// The Claude card: the five-hour and weekly windows of the user's Claude plan, from whichever
// of two local files is newer: the status line's `claude-usage.json` in the data folder, or the
// Claude app's usage history. And the thread that pushes the card to the pages when it changes
// while the user is at the PC.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/ai_settings.hpp"
#include "services/usage_card.hpp"

namespace velmoth {

// The Claude app's history is not read past this size.
inline constexpr std::uint64_t kMaxClaudeHistoryBytes = 1'048'576;

// The windows of a history text at `now_ms` (percents clamped, a sample in the future taken as
// now, samples older than their window dropped), and the newest sample time used; none when no
// window has a sample.
struct HistoryReading {
  std::vector<UsageLimit> limits;
  std::int64_t time_ms = 0;
};
std::optional<HistoryReading> read_claude_history(std::string_view text, std::int64_t now_ms);

// Where the Claude app keeps its history: APPDATA\Claude, then each
// LOCALAPPDATA\Packages\Claude_*\LocalCache\Roaming\Claude.
std::vector<std::string> claude_history_candidates();

// The card; never fails (a note or an older source instead).
UsageCard claude_plan_usage();

// What the usage thread needs from the program, so that tests can run it on a hand-moved clock.
struct ClaudeUsageOutlets {
  std::function<void(const std::string& card_json)> emit;  // "claude-usage" to every window
  std::function<std::uint32_t()> idle_ms;
  std::function<AiSettings()> load_settings = load_ai_settings;
  std::function<UsageCard()> card = claude_plan_usage;
  // The status-line file's modification time (none when it cannot be read).
  std::function<std::optional<std::uint64_t>()> stamp;
  // Waits up to the time given, returning early when woken (the program's waits end at a wake).
  std::function<void(std::chrono::milliseconds)> sleep;
  // Waits until woken.
  std::function<void()> park;
  std::function<bool()> take_refresh;
  // Counts the thread's looks at the file (tests).
  std::function<void()> on_look;
};

// The outlets of the running program: the data folder's file, the process-wide wake.
ClaudeUsageOutlets claude_usage_outlets(std::function<void(const std::string&)> emit,
                                        std::function<std::uint32_t()> idle_ms);

// The thread's state and one turn of its loop: wait (5 s while the user is active, 30 s while
// idle, parked while the Claude switch is off and the thread was told so), then look at the
// status-line file and work out the card when it changed or the user came back. The first card
// worked out is always sent; later ones only when they changed, while the user is active, and a
// newer status-line time alone only once 300,000 ms have passed.
class ClaudeUsageWatch {
 public:
  explicit ClaudeUsageWatch(ClaudeUsageOutlets outlets);
  void step();

 private:
  void wait();
  ClaudeUsageOutlets out_;
  std::optional<UsageCard> last_sent_;
  std::optional<std::uint64_t> last_stamp_;
  bool active_at_last_ = true;
  bool switch_on_ = false;
};
// Starts "velmoth-claude-usage" with the program's outlets.
std::expected<void, std::string> start_claude_usage_thread(ClaudeUsageOutlets outlets);

}  // namespace velmoth
