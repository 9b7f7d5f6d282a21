/*
 * Connects the terminal page's calls to the session table, the shell list, the output pump and the
 * tab list. Most handlers do their work at once and return the answer. term_open and term_write
 * instead take the reply handle out of the call and answer later, from a worker or from the
 * completion of the write. Calls that name an unknown session are ignored, except term_write,
 * which answers with an error.
 */
#include <memory>

#include "agents/process_inspection.hpp"
#include "agents/session_monitor.hpp"
#include "agents/session_scan.hpp"
#include "core/core_services.hpp"
#include "core/runtime.hpp"
#include "core/windows_build.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "terminal/output_pump.hpp"
#include "terminal/sessions.hpp"
#include "terminal/shells.hpp"
#include "terminal/tabs.hpp"
#include "tray/tray_host.hpp"

namespace velmoth {
namespace {

bool is_network_path(std::string_view p) {
  return p.size() >= 2 && ((p[0] == '\\' && p[1] == '\\') || (p[0] == '/' && p[1] == '/'));
}

// Does nothing for a network path or one that does not exist. The network test must precede
// file_info, because looking up such a path makes Windows contact the named server. A folder is
// opened itself; a file such as C:\a.txt becomes "/select,C:\a.txt", which opens its folder with
// the file selected.
void reveal(const std::string& path) {
  if (is_network_path(path)) return;
  const auto info = platform::file_info(path);
  if (!info) return;
  platform::StartInfo start;
  start.program = "explorer.exe";
  start.args = {info->is_folder ? path : "/select," + path};
  (void)platform::start_process(start);
}

}  // namespace

void install_terminal_commands(CommandHandlers& h) {
  h.term_open = [](Call& call, TermOpenArgs& a) -> Outcome {
    const auto& hooks = terminal_hooks();
    std::optional<OutputChannel> channel = hooks.channel ? hooks.channel(call.label(), a.on) : std::nullopt;
    if (!channel) return std::unexpected(std::string("command term_open: invalid args `on`: not a channel"));
    // The call may be over before the worker runs, so the closure owns all it needs: the reply
    // handle, a shared reference to the services, the channel and a copy of the arguments.
    spawn_blocking([reply = std::make_shared<ReplyHandle>(call.take_reply()),
                    services = call.services().shared_from_this(), channel = std::move(*channel),
                    a]() mutable {
      auto opened = open_session(std::move(channel), a.cols, a.rows, a.cwd, a.shell, a.agent);
      if (!opened) {
        if (opened.error().notice) services->status.raise("terminal", "");
        reply->answer_error(opened.error().text);
        return;
      }
      services->status.clear("terminal");
      reply->answer_json(Json{{"id", opened->id}, {"cwd", opened->cwd}});
    });
    return Answer(Json(nullptr));
  };
  // Main thread: the input joins the session's queue in the order the page sent it, and the
  // answer comes once it is written.
  h.term_write = [](Call& call, TermWriteArgs& a) -> Outcome {
    // Shared because both the completion callback and the failure branch below need the handle.
    // This relies on the callback not running when queue_term_input returns false, or the call
    // would be answered twice.
    auto reply = std::make_shared<ReplyHandle>(call.take_reply());
    const bool queued =
        queue_term_input(a.id, std::move(a.data), [reply](std::expected<void, std::string> done) {
          if (done)
            reply->answer_json(Json(nullptr));
          else
            reply->answer_error(done.error());
        });
    if (!queued) reply->answer_error("no session");
    return Answer(Json(nullptr));
  };
  h.term_ack = [](Call&, TermAckArgs& a) -> Outcome {
    term_output_taken(a.id, a.units);
    return Answer(Json(nullptr));
  };
  // The sizes are clamped before narrowing to 16 signed bits: 0 columns become 2, and 40000 become
  // 32767 where a bare cast would give -25536.
  h.term_resize = [](Call&, TermResizeArgs& a) -> Outcome {
    if (auto session = find_session(a.id))
      (void)session->resize_console(
          {static_cast<std::int16_t>(std::min<std::uint16_t>(std::max<std::uint16_t>(a.cols, 2), 0x7FFF)),
           static_cast<std::int16_t>(std::min<std::uint16_t>(std::max<std::uint16_t>(a.rows, 1), 0x7FFF))});
    return Answer(Json(nullptr));
  };
  // The output is abandoned even when the table no longer holds the session.
  h.term_close = [](Call&, TermCloseArgs& a) -> Outcome {
    if (auto session = take_session(a.id)) kill_term_job(*session);
    term_output_abandon(a.id);
    return Answer(Json(nullptr));
  };
  h.term_reset = [](Call&, TermResetArgs&) -> Outcome {
    term_close_all();
    return Answer(Json(nullptr));
  };
  // The path is left out: the page names a shell by its key when it calls term_open.
  h.term_shells = [](Call&, TermShellsArgs&) -> Outcome {
    Json out = Json::array();
    for (const ShellEntry& e : find_shells()) out.push_back(Json{{"key", e.key}, {"name", e.name}});
    return Answer(std::move(out));
  };
  h.term_branch = [](Call&, TermBranchArgs& a) -> Outcome {
    const auto branch = term_branch(a.cwd);
    return Answer(branch ? Json(*branch) : Json(nullptr));
  };
  h.term_reveal = [](Call&, TermRevealArgs& a) -> Outcome {
    reveal(a.path);
    return Answer(Json(nullptr));
  };
  h.term_build = [](Call&, TermBuildArgs&) -> Outcome { return Answer(Json(windows_build())); };
  // "on" and "off" override detection; any other text follows the system's screen reader state.
  h.term_sr_mode = [](Call&, TermSrModeArgs& a) -> Outcome {
    if (a.pref == "on") return Answer(Json(true));
    if (a.pref == "off") return Answer(Json(false));
    return Answer(Json(screen_reader_on()));
  };
  h.term_active = [](Call&, TermActiveArgs& a) -> Outcome {
    active_term_tab().store(a.id);
    return Answer(Json(nullptr));
  };
  h.term_tabs = [](Call&, TermTabsArgs&) -> Outcome { return Answer(term_tabs()); };
}

}  // namespace velmoth
