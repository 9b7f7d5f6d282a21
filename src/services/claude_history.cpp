// The reader of the Claude app's usage history: kept apart from the file work so that it
// builds on its own (the fuzz target compiles it alone).
#include <algorithm>
#include <cmath>
#include <limits>

#include "services/claude_usage.hpp"

namespace velmoth {
namespace {

constexpr std::int64_t kFutureSlackMs = 300'000;

struct Window {
  const char* history_key;
  const char* label;
  std::int64_t length_ms;
};
constexpr Window kHistoryWindows[] = {{"fh", "5 hours", 18'000'000}, {"sd", "Week", 604'800'000}};

std::optional<std::int64_t> i64_of(const Json& v) {
  // Unsigned is tested first because is_number_integer() is true for unsigned values too, and one
  // above the int64 maximum must be refused, not wrapped.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

std::optional<HistoryReading> read_claude_history(std::string_view text, std::int64_t now_ms) {
  auto parsed = parse_json(text, {.max_bytes = kMaxClaudeHistoryBytes});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto samples = parsed->find("samples");
  if (samples == parsed->end() || !samples->is_array()) return std::nullopt;
  HistoryReading reading;
  bool any = false;
  // Each window picks its own latest sample, so the two may come from different entries.
  for (const auto& w : kHistoryWindows) {
    std::optional<std::int64_t> best_t;
    double best_u = 0;
    for (const auto& s : *samples) {
      if (!s.is_object()) continue;
      auto t_it = s.find("t");
      if (t_it == s.end()) continue;
      auto t = i64_of(*t_it);
      if (!t) continue;
      auto u_it = s.find("u");
      if (u_it == s.end() || !u_it->is_object()) continue;
      auto p = u_it->find(w.history_key);
      if (p == u_it->end() || !p->is_number()) continue;
      const double u = p->get<double>();
      if (!std::isfinite(u)) continue;
      std::int64_t when = *t;
      // Up to five minutes ahead the time is kept: with now at 1,000,000, a sample at 1,200,000
      // stays as it is and one at 1,400,000 becomes 1,000,000.
      if (when > now_ms && when - now_ms > kFutureSlackMs) when = now_ms;
      // On equal times the later array entry wins, which also settles several future samples that
      // were all moved to now.
      if (!best_t || when >= *best_t) {
        best_t = when;
        best_u = u;
      }
    }
    // A five-hour sample exactly 18,000,000 ms old still counts; one millisecond more leaves the
    // window out.
    if (!best_t || now_ms - *best_t > w.length_ms) continue;
    reading.limits.push_back({w.label, std::clamp(best_u, 0.0, 100.0), ""});
    reading.time_ms = any ? std::max(reading.time_ms, *best_t) : *best_t;
    any = true;
  }
  if (!any) return std::nullopt;
  return reading;
}

}  // namespace velmoth
