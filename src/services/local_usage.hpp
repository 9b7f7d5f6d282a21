// What the coding agents on this PC were used for lately, from their own session logs and
// without any network: per agent the model used most this week and today, Claude Code's tokens
// of today and the number of logs active today. Each scan reads at most 60 logs per agent and
// the last 1 MiB of each; the answer is kept for ten minutes per pair of switches.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace velmoth {

struct ModelUse {
  std::string service;  // "Claude" or "Codex"
  std::string week;     // "Mostly Opus 4.1 this week, 80%", empty when nothing was found
  std::string today;
  std::uint64_t tokens_today = 0;
  std::uint32_t sessions_today = 0;
};
Json model_use_value(const ModelUse& m);

// "claude-opus-4-1-20250805" -> "Opus 4.1"; other ids as they are.
std::string shown_model_name(std::string_view id);

// The counters of one agent over one scan.
struct ModelCounts {
  std::map<std::string, std::uint64_t> week, today;
  std::uint64_t tokens_today = 0;
  std::uint32_t sessions_today = 0;
  std::set<std::string> seen_ids;  // Claude message ids counted in this scan
};
enum class Agent { claude, codex };
struct ScanPeriod {
  std::int64_t week_start = 0;   // Unix seconds
  std::int64_t today_start = 0;  // local midnight
};
// Counts the lines of one log text (its tail) for `agent`.
void count_log_lines(Agent agent, std::string_view text, const ScanPeriod& period, ModelCounts& counts);
// "Mostly <model> <label>, <share>%", or empty for no counts.
std::string model_summary(const std::map<std::string, std::uint64_t>& counts, std::string_view label);

// The scan itself (blocking): the Claude entry when `claude`, then the Codex entry when `codex`.
std::vector<ModelUse> local_usage_scan(bool claude, bool codex);

// The last answer, reused for 600 s for the same switches.
class ModelUseCache {
 public:
  std::optional<std::vector<ModelUse>> get(bool claude, bool codex,
                                           std::chrono::steady_clock::time_point now);
  void put(bool claude, bool codex, std::vector<ModelUse> list, std::chrono::steady_clock::time_point now);

 private:
  std::mutex mutex_;
  std::optional<std::vector<ModelUse>> list_;
  bool claude_ = false, codex_ = false;
  std::chrono::steady_clock::time_point made_{};
};
ModelUseCache& model_use_cache();

// `ai_models`: the cache, else a scan that is stored; the answer as a JSON list.
Json ai_models_answer(bool claude, bool codex);

}  // namespace velmoth
