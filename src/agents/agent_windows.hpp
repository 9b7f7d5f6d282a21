// Finding the terminal an agent session runs in. A session is known by its id; the session
// monitor's maps give its folder, whether it is a Claude Code session and its Claude Code session
// id. From those the search finds the agent's process (through Claude Code's session file, else
// by looking at every agent and node process working in the folder), climbs its ancestors to the
// first one that owns a titled top-level window, and answers that window, or the tab of the
// program's own terminal the agent runs in, or nothing.
//
// Nothing here keeps state, logs or fails: every search takes a fresh process snapshot and window
// list, and every failure (a missing or damaged session file, a process that cannot be read, a
// broken lock) folds into "nothing". The searches read other processes and files: run them on a
// blocking worker, never on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agents/process_inspection.hpp"
#include "agents/session_file.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

// What the agent features need of the program's own terminal and of other parts of the
// program; the application fills it at set-up. Each member may stay empty, which answers "none"
// (no terminal session, no active tab, no terminal window, no alarm sounding).
struct AgentTerminalSeams {
  // The terminal session whose shell has this process id.
  std::function<std::optional<std::uint32_t>(std::uint32_t pid)> term_session_of_pid;
  // The terminal tab last made active.
  std::function<std::optional<std::uint32_t>()> active_term_tab;
  // The native handle of the program's terminal window; 0 when it is not open.
  std::function<platform::Hwnd()> terminal_window;
  // Sends `term-focus` with the terminal session id to every window; false (nothing sent) when
  // the application is not there or the terminal window is not open.
  std::function<bool(std::uint32_t session)> send_term_focus;
  // Whether the looping alarm sound plays now.
  std::function<bool()> alarm_playing;
};
void set_agent_terminal_seams(AgentTerminalSeams seams);
// A copy of what was set (all empty before).
AgentTerminalSeams agent_terminal_seams();

// One session the monitor knows, with what the search needs of it.
struct AgentTarget {
  std::string id;
  std::string folder;
  bool is_claude = false;
  std::optional<std::string> claude_session;
};
// The targets of these ids in their order; ids the monitor does not know (or a broken lock) are
// left out.
std::vector<AgentTarget> agent_targets(const std::vector<std::string>& ids);
std::optional<AgentTarget> agent_target(const std::string& id);
// The Claude Code session id of a session; none when unknown or the lock broke.
std::optional<std::string> claude_session_of(const std::string& id);

// One titled top-level window.
struct TitledWindow {
  std::string title;
  platform::Hwnd hwnd = 0;
  std::uint32_t pid = 0;
};
// The enumeration step: appends the window when it is visible, has no owner, lacks the
// tool-window style and has a non-empty title (its first 512 UTF-16 units, bad sequences read
// as U+FFFD). Always continues.
bool collect_titled_window(platform::Hwnd hwnd, std::vector<TitledWindow>& out);
// Every such window, in enumeration order.
std::vector<TitledWindow> titled_windows();

// The folder of the session files under the profile folder.
std::string claude_sessions_folder();

// The search's answer: a window, the program's own terminal (the process id of the shell that
// runs in one of its tabs), or nothing.
struct OwnTerminal {
  std::uint32_t shell_pid = 0;
  bool operator==(const OwnTerminal&) const = default;
};
using WindowMatch = std::variant<std::monostate, platform::Hwnd, OwnTerminal>;

// The process and its ancestors towards the desktop shell: at most 12 ids, stopping at a missing
// id, at `explorer.exe` (not added) and at an id met before.
std::vector<std::uint32_t> ancestor_chain(const ProcessTable& table, std::uint32_t pid);

// The first id of the chain that is the program itself (then its child on the way up must be a
// shell of the terminal, else nothing) or that owns titled windows (then the first whose title
// holds the folder's name when that has more than 2 characters, else its first).
WindowMatch match_window(
    const std::vector<std::uint32_t>& chain, std::uint32_t own_pid, const std::vector<TitledWindow>& windows,
    std::string_view folder_lower,
    const std::function<std::optional<std::uint32_t>(std::uint32_t)>& term_session_of_pid);

// What a round of searches shares (agent_windows searches every session at once): the process
// snapshot, the titled windows and the folders and command lines read, each taken at its first
// use and kept for the round. A round sees the machine as it was at those first looks, so keep
// one only for searches made together.
class SearchScene {
 public:
  const ProcessTable& processes();
  const std::vector<TitledWindow>& windows();
  // process_cwd_and_cmdline's answer for the process.
  const std::optional<ProcessParameters>& parameters(std::uint32_t pid);

 private:
  std::optional<ProcessTable> processes_;
  std::optional<std::vector<TitledWindow>> windows_;
  std::map<std::uint32_t, std::optional<ProcessParameters>> parameters_;
};

// The search without session files: agent processes (claude.exe or codex.exe, and node.exe
// whose command line names the agent) working in the folder; then the first titled window of
// another program whose title holds the folder's name (3 characters or more).
WindowMatch find_agent_process_window(const std::string& folder, bool is_claude, SearchScene& scene);

// The search: the session file of the Claude Code session first, then by processes. Also the
// tab candidates: the session file's name and its folder's name when it counted, then the
// target folder's name.
struct AgentSearch {
  WindowMatch match;
  std::vector<std::string> tab_candidates;
};
AgentSearch claude_session_files(const std::string& folder, bool is_claude,
                                 const std::optional<std::string>& claude_session, SearchScene& scene);

}  // namespace velmoth
