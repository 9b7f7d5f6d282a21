/*
 * Builds the table of callbacks through which agent code reaches the terminal and the alarm, then
 * installs it in one call. Callbacks that need the application hold it weakly and do their work
 * through on_main, turning a missing answer into 0 or false; the others read shared state
 * directly.
 */
#include "app/agent_seams.hpp"

#include <memory>

#include "agents/agent_windows.hpp"
#include "app/on_main.hpp"
#include "day/page_stores.hpp"
#include "terminal/terminal.hpp"

namespace velmoth {

void add_terminal_lookups(AgentTerminalSeams& seams) {
  seams.term_session_of_pid = [](std::uint32_t pid) { return term_session_of_pid(pid); };
  // Tab id 0 stands for no reported tab and becomes an empty answer.
  seams.active_term_tab = []() -> std::optional<std::uint32_t> {
    const std::uint32_t id = active_term_tab().load();
    if (id == 0) return std::nullopt;
    return id;
  };
}

void connect_agent_seams(Application& app) {
  const std::weak_ptr<Application> weak = app.weak_from_this();
  AgentTerminalSeams seams;
  add_terminal_lookups(seams);
  seams.terminal_window = [weak]() -> platform::Hwnd {
    auto handle = on_main<platform::Hwnd>(weak, [](Application& a) -> platform::Hwnd {
      auto h = a.host().native_handle("terminal");
      return h ? static_cast<platform::Hwnd>(*h) : 0;
    });
    return handle.value_or(0);
  };
  seams.send_term_focus = [weak](std::uint32_t session) {
    auto sent = on_main<bool>(weak, [session](Application& a) {
      // The check and the emit share one main-thread task; false tells the caller that no event
      // was sent.
      if (!a.host().has_window("terminal")) return false;
      a.services().events.emit_all("term-focus", Json(session));
      return true;
    });
    return sent.value_or(false);
  };
  seams.alarm_playing = [] { return day::alarm_playing().load(); };
  set_agent_terminal_seams(std::move(seams));
}

}  // namespace velmoth
