// The checks the signal channel's "Always" rules rest on: whether the client that asks is a
// coding agent, whether an ask may be offered "Always", and the rule list without one rule.
// Names are compared byte for byte, as the callers pass them (lower-case image names).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signal/signal_state.hpp"

namespace velmoth {

// "node.exe" or "claude.exe".
bool is_agent_exe(std::string_view exe);
// Agent text exactly "codex": the caller is "codex.exe"; any other agent text (Claude Code asks
// carry an empty one): is_agent_exe.
bool is_agent_caller(std::string_view exe, std::string_view agent);

// The fields of an ask that always_offered reads.
struct AskClaudeData {
  std::string cwd;
  std::string tool;
  std::string agent;
  std::string dir;
};
struct AskFields {
  std::string detail;
  bool cut = false;
  std::optional<AskClaudeData> claude;
};

// Whether the ask may be answered "Always": no risky-text flags, not cut, a clean non-empty
// detail, Claude data with tool "Bash" or "PowerShell", a folder (dir, else cwd) of 1 to 399
// characters, and an agent caller.
bool always_offered(std::string_view exe, const AskFields& ask, std::size_t risky_flags);

// The rules, in order, that differ from `removed` in at least one of their four texts.
std::vector<AlwaysRule> keep_other_rules(const std::vector<AlwaysRule>& rules, const AlwaysRule& removed);

}  // namespace velmoth
