/*
 * Joins three sources into one record per terminal session: the shells' process ids, a snapshot of
 * the process table and the agent monitor's lists. For a session it searches below the shell for a
 * coding agent, reads that agent's folder, and uses the folder to choose the monitored session
 * whose state and activity are shown. A step that fails leaves its fields null, and the record
 * still goes out. The two monitor locks are taken one after the other, not nested.
 */
#include "terminal/tabs.hpp"

#include <unordered_map>
#include <vector>

#include "agents/process_inspection.hpp"
#include "agents/session_monitor.hpp"
#include "agents/session_scan.hpp"
#include "base/text.hpp"
#include "terminal/sessions.hpp"

namespace velmoth {
namespace {

using Children = std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>;

struct Agent {
  std::string kind;
  std::uint32_t pid = 0;
};

// Breadth-first, so the agent nearest the shell wins; the shell itself is not tested. With shell,
// node.exe, claude.exe in a chain, a node.exe whose command line names no agent stays in `next`,
// and claude.exe is found on the second round.
std::optional<Agent> find_agent(const ProcessTable& table, const Children& children, std::uint32_t shell) {
  std::vector<std::uint32_t> level{shell};
  for (int depth = 0; depth < 4; ++depth) {
    std::vector<std::uint32_t> next;
    auto it = process_tree_iter(level, children, shell);
    while (auto id = it.next()) next.push_back(*id);
    if (next.empty()) return std::nullopt;
    for (std::uint32_t id : next) {
      const auto entry = table.find(id);
      if (entry == table.end()) continue;
      const std::string& image = entry->second.image;
      if (image == "claude.exe") return Agent{"claude", id};
      if (image == "codex.exe") return Agent{"codex", id};
      // The name node.exe does not tell which script runs, so just these processes have their
      // command line read.
      if (image != "node.exe") continue;
      const auto params = process_cwd_and_cmdline(id);
      if (!params) continue;
      const std::string line = ascii_lower(params->command_line);
      if (line.contains("@anthropic-ai") && line.contains("claude-code")) return Agent{"claude", id};
      if (line.contains("@openai") && line.contains("codex")) return Agent{"codex", id};
    }
    level = std::move(next);
  }
  return std::nullopt;
}

Json text_or_null(const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); }

}  // namespace

std::optional<std::string> tab_folder_form(std::string_view folder) {
  std::string out(folder);
  while (!out.empty() && out.back() == '\\') out.pop_back();
  // The loop has turned "C:\" into "C:", which Windows takes as the current folder of that drive,
  // so the backslash goes back.
  if (out.size() == 2 && out[1] == ':') out += '\\';
  if (out.empty()) return std::nullopt;
  return out;
}

Json term_tabs() {
  Json out = Json::array();
  const auto pairs = session_pids();
  if (pairs.empty()) return out;
  const ProcessTable table = process_snapshot();
  Children children;
  for (const auto& [pid, entry] : table) children[entry.parent].push_back(pid);
  for (const auto& [id, shell] : pairs) {
    Json rec{{"id", id},         {"agent", nullptr}, {"cwd", nullptr}, {"shell_cwd", nullptr},
             {"state", nullptr}, {"doing", nullptr}};
    const auto agent = find_agent(table, children, shell);
    if (const auto params = process_cwd_and_cmdline(shell))
      rec["shell_cwd"] = text_or_null(tab_folder_form(params->folder));
    if (agent) {
      rec["agent"] = agent->kind;
      const auto params = process_cwd_and_cmdline(agent->pid);
      const auto folder = params ? tab_folder_form(params->folder) : std::nullopt;
      if (folder) {
        rec["cwd"] = *folder;
        const std::string key = normalise_path_slashes(*folder);
        const bool claude = agent->kind == "claude";
        std::vector<std::string> ids;
        bool readable = true;
        {
          auto g = session_folders().lock();
          if (g.was_broken())
            readable = false;
          else
            for (const auto& [sid, entry] : *g)
              if (same_process_path(claude, key, entry)) ids.push_back(sid);
        }
        if (readable) {
          auto g = current_sessions().lock();
          if (!g.was_broken()) {
            // Several sessions may share the folder: the latest `since` wins, and on a tie the
            // later in the list. `kept` points into the guarded list, so it must not outlive `g`.
            const AgentSession* kept = nullptr;
            for (const AgentSession& s : *g)
              if (std::ranges::find(ids, s.id) != ids.end() && (!kept || s.since >= kept->since)) kept = &s;
            if (kept) {
              rec["state"] = kept->state;
              rec["doing"] = kept->doing;
            }
          }
        }
      }
    }
    out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace velmoth
