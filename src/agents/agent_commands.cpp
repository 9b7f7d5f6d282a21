/*
 * Answers commands about coding-agent sessions: bring a session's window forward, open its folder,
 * list the windows, play a sound. The focus and open commands look the session up first and answer
 * false at once when there is none. Slow work then moves to a blocking worker, which holds the
 * call's reply and answers when done. Window lookups share one AgentWindowCache, whose mutex
 * guards its entries, so repeated requests do not search for every session again.
 */
#include "agents/agent_commands.hpp"

#include <memory>

#include "agents/agent_focus.hpp"
#include "agents/session_monitor.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"
#include "core/runtime.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/shell.hpp"
#include "platform/sound.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

// Seconds before a session whose window was not found is searched again.
constexpr std::uint64_t kRetryWindowless = 30;

// Control characters, zero-width characters and marks that change the text direction: unseen, they
// can make a folder's name look like another.
bool refused_char(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Runs the body on a blocking worker and answers its boolean.
void answer_bool_later(Call& call, std::function<bool()> body) {
  // The worker may run after the handler has returned, so the reply is taken out of `call` first
  // and `call` itself is not captured.
  spawn_blocking([reply = std::make_shared<ReplyHandle>(call.take_reply()), body = std::move(body)] {
    reply->answer_bool(body());
  });
}

// The folder of a session that is not in front: Explorer on it when it is a folder.
bool open_in_explorer(const std::string& folder) {
  if (!platform::is_folder(folder)) return false;
  platform::StartInfo info;
  info.program = "explorer.exe";
  info.args = {folder};
  return platform::start_process(info).has_value();
}

}  // namespace

// The path has to start with a drive letter, a colon and a separator, which refuses relative and
// network paths.
bool open_here_folder_ok(std::string_view folder) {
  if (folder.size() < 3 || !is_ascii_letter(folder[0]) || folder[1] != ':' ||
      (folder[2] != '\\' && folder[2] != '/'))
    return false;
  std::size_t start = 0;
  while (start <= folder.size()) {
    const std::size_t end = folder.find_first_of("\\/", start);
    const std::string_view part =
        folder.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Whole parts are compared: "C:\a\..\b" is refused, "C:\a..b" passes.
    if (part == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Decoded first, because the refused ranges are code points and not UTF-8 bytes.
  for (char32_t c : to_utf32(folder))
    if (refused_char(c)) return false;
  return true;
}

std::string claude_cli_link(std::string_view folder) {
  return "claude-cli://open?cwd=" + percent_encode(folder);
}

// The key is opened only to learn that it exists, and only the current user's classes are looked
// at.
bool claude_cli_registered() {
  platform::Hkey key = 0;
  if (platform::reg_open_key(platform::kHKEY_CURRENT_USER, "Software\\Classes\\claude-cli",
                             platform::kKEY_READ, &key) != 0)
    return false;
  platform::reg_close_key(key);
  return true;
}

// Drops sessions no longer in `targets`, searches where needed and returns the windows known. The
// lock is held through the searches, so a second caller waits and then finds fresh entries.
std::map<std::string, std::uint64_t> AgentWindowCache::refresh(const std::vector<AgentTarget>& targets,
                                                               std::uint64_t now, const Outlets& out) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) {
    return std::none_of(targets.begin(), targets.end(),
                        [&](const AgentTarget& t) { return t.id == entry.first; });
  });
  for (const auto& target : targets) {
    if (auto it = entries_.find(target.id); it != entries_.end()) {
      const Entry& e = it->second;
      // A window that is still alive is kept, and one that is gone is searched for at once. A
      // failed search is remembered too: after one at second 100, calls up to 129 skip the session
      // and 130 searches again.
      if (e.hwnd != 0 ? out.window_alive(e.hwnd) : now < e.at + kRetryWindowless) continue;
    }
    const WindowMatch m = out.search(target);
    std::uint64_t hwnd = 0;
    if (const auto* h = std::get_if<platform::Hwnd>(&m)) hwnd = static_cast<std::uint64_t>(*h);
    if (std::holds_alternative<OwnTerminal>(m)) hwnd = out.terminal_window();
    entries_[target.id] = Entry{hwnd, now};
  }
  std::map<std::string, std::uint64_t> answer;
  // A handle of 0 only records a failed search, so it is not given out.
  for (const auto& [id, e] : entries_)
    if (e.hwnd != 0) answer.emplace(id, e.hwnd);
  return answer;
}

AgentWindowCache& agent_window_cache() {
  static AgentWindowCache cache;
  return cache;
}

Json agent_windows_answer() {
  std::vector<std::string> ids;
  {
    // The block releases the session list before the slow search begins. A broken list counts as
    // no sessions.
    auto sessions = current_sessions().lock();
    if (!sessions.was_broken())
      for (const auto& s : *sessions) ids.push_back(s.id);
  }
  // One look at the processes and windows serves every session searched in this call.
  SearchScene scene;
  AgentWindowCache::Outlets out;
  out.search = [&scene](const AgentTarget& t) {
    return claude_session_files(t.folder, t.is_claude, t.claude_session, scene).match;
  };
  out.window_alive = [](std::uint64_t h) { return platform::is_window(static_cast<platform::Hwnd>(h)); };
  out.terminal_window = [] { return static_cast<std::uint64_t>(terminal_window_handle().value_or(0)); };
  Json answer = Json::object();
  for (const auto& [id, hwnd] : agent_window_cache().refresh(agent_targets(ids), now_secs(), out))
    answer[id] = hwnd;
  return answer;
}

// Stays silent when the session is already in front or an alarm is playing. Without an id, or with
// an unknown one, only the alarm can silence it.
void chime_for(const std::optional<std::string>& id) {
  if (id) {
    if (auto target = agent_target(*id); target && agent_in_front(target->folder, target->is_claude)) return;
  }
  const auto seams = agent_terminal_seams();
  if (seams.alarm_playing && seams.alarm_playing()) return;
  // SND_ASYNC returns without waiting for the sound to end; SND_NODEFAULT plays nothing when the
  // alias has no sound.
  platform::play_sound(u"SystemNotification",
                       platform::kSND_ALIAS | platform::kSND_NODEFAULT | platform::kSND_ASYNC);
}

void install_agent_commands(CommandHandlers& h) {
  h.agent_focus = [](Call& call, AgentFocusArgs& a) -> Outcome {
    auto target = agent_target(a.id);
    if (!target) return Answer(Json(false));
    answer_bool_later(call, [t = std::move(*target)] {
      // Explorer is the fallback when no terminal came forward. agent_focus_window leaves it out,
      // so true there means the terminal itself.
      return focus_agent_terminal(t.folder, t.is_claude, t.claude_session) || open_in_explorer(t.folder);
    });
    return Answer(Json(nullptr));
  };
  h.agent_focus_window = [](Call& call, AgentFocusWindowArgs& a) -> Outcome {
    auto target = agent_target(a.id);
    if (!target) return Answer(Json(false));
    answer_bool_later(call, [t = std::move(*target)] {
      return focus_agent_terminal(t.folder, t.is_claude, t.claude_session);
    });
    return Answer(Json(nullptr));
  };
  h.agent_open_here = [](Call& call, AgentOpenHereArgs& a) -> Outcome {
    auto target = agent_target(a.id);
    if (!target || !target->is_claude) return Answer(Json(false));
    answer_bool_later(call, [folder = std::move(target->folder)] {
      // The check of the text comes first, so a refused path never reaches the file system.
      if (!open_here_folder_ok(folder) || !platform::is_folder(folder) || !claude_cli_registered())
        return false;
      (void)platform::shell_open(claude_cli_link(folder));
      return true;
    });
    return Answer(Json(nullptr));
  };
  h.agent_windows = [](Call& call, AgentWindowsArgs&) -> Outcome {
    spawn_blocking([reply = std::make_shared<ReplyHandle>(call.take_reply())] {
      reply->answer_json(agent_windows_answer());
    });
    return Answer(Json(nullptr));
  };
  h.chime = [](Call& call, ChimeArgs& a) -> Outcome {
    spawn_blocking([reply = std::make_shared<ReplyHandle>(call.take_reply()), id = a.id] {
      chime_for(id);
      reply->answer_null();
    });
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
