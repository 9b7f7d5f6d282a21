/*
 * Stateless checks on the values passed in: always_offered turns an ask down at the first failing
 * condition and finishes with is_agent_caller, which picks the accepted image names by the agent
 * text.
 */
#include "agents/ask_checks.hpp"

#include "base/text.hpp"

namespace velmoth {

bool is_agent_exe(std::string_view exe) { return exe == "node.exe" || exe == "claude.exe"; }

bool is_agent_caller(std::string_view exe, std::string_view agent) {
  if (agent == "codex") return exe == "codex.exe";
  return is_agent_exe(exe);
}

bool always_offered(std::string_view exe, const AskFields& ask, std::size_t risky_flags) {
  if (risky_flags != 0 || ask.cut) return false;
  if (ask.detail.empty() || !is_clean_text(ask.detail)) return false;
  if (!ask.claude) return false;
  const AskClaudeData& c = *ask.claude;
  if (c.tool != "Bash" && c.tool != "PowerShell") return false;
  const std::string& folder = c.dir.empty() ? c.cwd : c.dir;
  // Counted in code points, not bytes, so 399 accented letters still pass.
  const std::size_t chars = to_utf32(folder).size();
  if (chars == 0 || chars > 399) return false;
  return is_agent_caller(exe, c.agent);
}

std::vector<AlwaysRule> keep_other_rules(const std::vector<AlwaysRule>& rules, const AlwaysRule& removed) {
  std::vector<AlwaysRule> kept;
  // Every copy equal to `removed` goes, so the result may be empty.
  for (const auto& rule : rules)
    if (!(rule == removed)) kept.push_back(rule);
  return kept;
}

}  // namespace velmoth
