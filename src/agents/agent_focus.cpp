/*
 * Acts on the answer of the agent search. Focusing takes one of two routes: a window of another
 * program is brought forward and, when Windows Terminal owns it, its tab is picked by name; a
 * shell in the program's own terminal is turned into a terminal session, announced through the
 * seams, and that window is raised. The front test runs the search by processes alone and compares
 * the result with the foreground window. Each call builds its own SearchScene, so nothing found
 * for one call is reused by the next.
 */
#include "agents/agent_focus.hpp"

#include "agents/agent_windows.hpp"
#include "agents/process_inspection.hpp"
#include "base/text.hpp"
#include "platform/com.hpp"
#include "platform/tab_automation.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

constexpr std::uint32_t kAutomationTimeoutMs = 1500;
constexpr std::size_t kShortestCandidate = 3;

// Counts code points, not UTF-8 bytes, so a name of two accented letters counts as 2 and stays
// below kShortestCandidate.
std::size_t char_count(std::string_view text) { return to_utf32(text).size(); }

}  // namespace

std::vector<std::size_t> tab_names_containing(const std::vector<std::string>& names_lower,
                                              const std::vector<std::size_t>& in_play,
                                              std::string_view text) {
  std::vector<std::size_t> out;
  for (std::size_t i : in_play)
    if (i < names_lower.size() && names_lower[i].find(text) != std::string::npos) out.push_back(i);
  return out;
}

// With tabs "api fix", "api docs" and "web", the candidate "api" leaves 0 and 1 in play and "docs"
// then answers 1. Tabs with equal titles match together or not at all, so they never give a single
// answer.
std::optional<std::size_t> pick_tab(const std::vector<std::string>& tab_names,
                                    const std::vector<std::string>& candidates) {
  std::vector<std::string> lower;
  std::vector<std::size_t> in_play;
  for (std::size_t i = 0; i < tab_names.size(); ++i) {
    lower.push_back(lower_case(tab_names[i]));
    in_play.push_back(i);
  }
  for (const auto& candidate : candidates) {
    const std::string text = lower_case(trim_white_space(std::string_view(candidate)));
    if (char_count(text) < kShortestCandidate) continue;
    auto matches = tab_names_containing(lower, in_play, text);
    if (matches.size() == 1) return matches.front();
    if (!matches.empty()) in_play = std::move(matches);
  }
  return std::nullopt;
}

void bring_to_front(platform::Hwnd hwnd) {
  if (platform::is_iconic(hwnd)) platform::show_window_async(hwnd, platform::kSW_RESTORE);
  platform::set_foreground_window(hwnd);
}

void select_terminal_tab(platform::Hwnd hwnd, const std::vector<std::string>& candidates) {
  (void)platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED);
  auto automation = platform::create_ui_automation8();
  if (!automation) return;
  // Both timeouts need the second automation interface; without it the tab is still looked for,
  // under the system's own limits.
  if (automation->has_automation2()) {
    (void)automation->set_connection_timeout(kAutomationTimeoutMs);
    (void)automation->set_transaction_timeout(kAutomationTimeoutMs);
  }
  auto root = automation->element_from_handle(hwnd);
  if (!root) return;
  auto items = automation->find_all_descendants(*root, platform::kUIA_ControlTypePropertyId,
                                                platform::kUIA_TabItemControlTypeId);
  if (!items) return;
  std::vector<std::string> names;
  names.reserve(items->size());
  // A tab whose name cannot be read still gets an empty entry, because pick_tab's index is used on
  // items and the two lists must line up.
  for (const auto& item : *items) names.push_back(automation->current_name(item).value_or(""));
  if (auto pick = pick_tab(names, candidates)) (void)automation->select_item((*items)[*pick]);
}

std::optional<platform::Hwnd> terminal_window_handle() {
  const auto seams = agent_terminal_seams();
  const platform::Hwnd h = seams.terminal_window ? seams.terminal_window() : 0;
  if (h == 0) return std::nullopt;
  return h;
}

bool focus_agent_terminal(const std::string& folder, bool is_claude,
                          const std::optional<std::string>& claude_session) {
  SearchScene scene;
  const AgentSearch search = claude_session_files(folder, is_claude, claude_session, scene);
  if (const auto* hwnd = std::get_if<platform::Hwnd>(&search.match)) {
    bring_to_front(*hwnd);
    const std::uint32_t owner = platform::get_window_thread_process_id(*hwnd).process_id;
    const ProcessTable& table = scene.processes();
    if (auto it = table.find(owner); it != table.end() && it->second.image == "windowsterminal.exe")
      select_terminal_tab(*hwnd, search.tab_candidates);
    return true;
  }
  const auto* own = std::get_if<OwnTerminal>(&search.match);
  if (!own) return false;
  const auto seams = agent_terminal_seams();
  // The match carries only the shell's process id, so the session is asked for again here; a shell
  // that has ended since gives none.
  const auto session = seams.term_session_of_pid ? seams.term_session_of_pid(own->shell_pid) : std::nullopt;
  if (!session) return false;
  if (!seams.send_term_focus || !seams.send_term_focus(*session)) return false;
  if (const auto window = terminal_window_handle()) bring_to_front(*window);
  return true;
}

bool agent_in_front(const std::string& folder, bool is_claude) {
  const platform::Hwnd front = platform::get_foreground_window();
  if (front == 0) return false;
  SearchScene scene;
  const WindowMatch m = find_agent_process_window(folder, is_claude, scene);
  if (const auto* hwnd = std::get_if<platform::Hwnd>(&m)) return *hwnd == front;
  const auto* own = std::get_if<OwnTerminal>(&m);
  if (!own) return false;
  // front is not 0 here, so a closed terminal window (none) also compares as different.
  if (terminal_window_handle() != front) return false;
  const auto seams = agent_terminal_seams();
  const auto session = seams.term_session_of_pid ? seams.term_session_of_pid(own->shell_pid) : std::nullopt;
  const auto active = seams.active_term_tab ? seams.active_term_tab() : std::nullopt;
  // Both must hold a value: two empty optionals would compare equal.
  return session && active && *session == *active;
}

}  // namespace velmoth
