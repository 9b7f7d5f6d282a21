// What must hold for any text the AI usage readers meet (a Codex session-log line, the Claude
// app's history, the Codex tool's output, ai.json): nothing is read past its bounds, percents
// come out clamped where the reader clamps them, and switches that read are written back to a
// text that reads the same. Used by the libFuzzer target and replayed over the committed seeds
// by the services tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "services/ai_settings.hpp"
#include "services/claude_usage.hpp"
#include "services/codex_usage.hpp"

namespace velmoth::fuzz {

inline constexpr std::int64_t kFuzzNowMs = 1'797'249'600'000;

// Empty when every property holds, else what went wrong.
inline std::string usage_readers_property_failure(std::string_view text) {
  if (auto r = codex_line_reading(text, kFuzzNowMs)) {
    if (r->limits.empty() || r->limits.size() > 2) return "a session line gave no window or too many";
    if (r->time_ms > kFuzzNowMs + 300'000) return "a session line from the future was kept";
    for (const auto& l : r->limits)
      if (!(l.percent >= 0 && l.percent <= 100)) return "a session percent out of 0..100";
  }
  if (auto h = read_claude_history(text, kFuzzNowMs)) {
    if (h->limits.empty() || h->limits.size() > 2) return "the history gave no window or too many";
    if (h->time_ms > kFuzzNowMs + 300'000) return "a history sample from the future was kept";
    for (const auto& l : h->limits)
      if (!(l.percent >= 0 && l.percent <= 100) || !l.resets.empty()) return "a history window out of range";
  }
  // The tool's output, served in small pieces.
  std::size_t served = 0;
  const auto answer = read_app_server_answer([&](std::size_t n) -> std::optional<std::string> {
    const auto piece = text.substr(std::min(served, text.size()), std::min<std::size_t>(n, 7));
    served += piece.size();
    return std::string(piece);
  });
  if (answer && !answer->is_object()) return "an answer that is not an object";
  if (answer) (void)app_server_windows(*answer);
  if (auto s = parse_ai_settings(text)) {
    if (parse_ai_settings(ai_settings_text(*s)) != s) return "written switches do not read back";
  }
  return {};
}

}  // namespace velmoth::fuzz
