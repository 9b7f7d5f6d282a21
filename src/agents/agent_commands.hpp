// The commands that reach an agent's terminal: agent_focus (with Explorer on the folder when the
// terminal is not found), agent_focus_window (without), agent_open_here (a new Claude Code
// session in a session's folder through a claude-cli link), agent_windows (which top-level
// window hosts each current session, cached) and chime (the notification sound, unless the
// session's terminal is in front or the alarm sounds). Each answers on a blocking worker; an
// unknown session id answers false (an empty object, silence).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agent_windows.hpp"
#include "core/commands_gen.hpp"

namespace velmoth {

void install_agent_commands(CommandHandlers& h);

// The folder checks of agent_open_here: an absolute drive path ("C:\" or "C:/" first), no ".."
// component (either separator), no control, zero-width or direction character.
bool open_here_folder_ok(std::string_view folder);
// "claude-cli://open?cwd=" and the encoded folder.
std::string claude_cli_link(std::string_view folder);
// Whether HKCU\Software\Classes\claude-cli can be opened for reading.
bool claude_cli_registered();

// Session id -> (window handle, 0 when none was found; the Unix second of the lookup).
// agent_windows holds the lock across its searches, so concurrent calls run one after another.
class AgentWindowCache {
 public:
  struct Entry {
    std::uint64_t hwnd = 0;
    std::uint64_t at = 0;
  };
  struct Outlets {
    std::function<WindowMatch(const AgentTarget&)> search;
    std::function<bool(std::uint64_t hwnd)> window_alive;
    std::function<std::uint64_t()> terminal_window;  // 0 when not open
  };
  // Drops the entries of sessions not among the targets, searches the targets without a good
  // entry (a live window, or none found less than 30 s ago), and answers session id -> window
  // for every entry with a window.
  std::map<std::string, std::uint64_t> refresh(const std::vector<AgentTarget>& targets, std::uint64_t now,
                                               const Outlets& out);

 private:
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};
AgentWindowCache& agent_window_cache();

// What agent_windows answers for the current sessions.
Json agent_windows_answer();
// chime's sound decision and play: silent while the session's terminal is in front or the alarm
// sounds; otherwise the "SystemNotification" alias, asynchronously, without a default sound.
void chime_for(const std::optional<std::string>& id);

}  // namespace velmoth
