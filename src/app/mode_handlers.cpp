/*
 * Binds each process mode's handler to the function that does its work, mostly through thin
 * lambdas that adapt arguments and results. Nothing runs while the set is built: process_main
 * picks a handler later and calls it. The handlers that need the start's full arguments therefore
 * hold a copy, while the others get their words from the caller.
 */
#include "app/mode_handlers.hpp"

#include <cstdio>
#include <cstdlib>

#include "agents/agent_cli.hpp"
#include "agents/approval_hooks.hpp"
#include "agents/hook_relay.hpp"
#include "agents/statusline.hpp"
#include "app/app_config.hpp"
#include "app/app_run.hpp"
#include "app/autostart.hpp"
#include "app/guard.hpp"
#include "app/instance.hpp"
#include "app/startup_checks.hpp"
#include "bar/taskbar.hpp"
#include "core/log.hpp"
#include "core/memstat.hpp"
#include "media/volume_osd.hpp"
#include "platform/single_instance.hpp"
#include "shelf/browser_entries.hpp"
#include "shelf/browser_host.hpp"
#include "signal/signal_client.hpp"

namespace velmoth {

ModeHandlers build_mode_handlers(const Args& args) {
  ModeHandlers h;
  h.single_instance_marker_exists = [] {
    return platform::single_instance_exists(std::string(kBundleIdentifier));
  };
  h.ask_instance = [args] { return ask_running_instance(args); };
  h.wait_process_exit = wait_process_exit;
  // --heal-entries, in order:
  h.migrate_run_key = [] { return migrate_run_key(); };
  h.autostart_heal = [] { return autostart_heal(); };
  h.rclick_heal = [] { return shelf::rclick_heal(); };
  h.heal_browser_host = [] { return shelf::heal_browser_host(); };
  h.approvals_heal = [] { return installed_approvals_heal(); };
  // `words` starts with the mode word itself, so words[0] exists: process_main passes the
  // arguments from element 1 on, and only when there is one.
  h.run_agent_cli = [](const Args& words) {
    if (auto code = run_agent_cli(words, process_cli_io())) return *code;
    // A mode word this build does not answer.
    std::fputs(("velmoth: " + words[0] + " is not available in this build yet\n").c_str(), stderr);
    // The same code that process_main answers for an empty handler, so both cases look alike from
    // outside.
    return kModeNotBuilt;
  };
  h.run_hook_relay = [](const std::string& event) { run_hook_relay(event); };
  h.run_statusline = [] { return static_cast<int>(run_statusline()); };
  h.browser_host_main = [](const Args& words) {
    return shelf::browser_host_main(words, [](const Json& request) -> std::optional<Json> {
      // A forward that fails becomes an empty answer; no reason is passed on to the browser host.
      auto reply = signal_forward(request);
      if (!reply) return std::nullopt;
      return std::move(*reply);
    });
  };
  h.uninstall_agent_hooks = [] { return uninstall_agent_hooks(agent_files()); };
  h.taskbar_restore = taskbar_restore;
  h.restore_flyout_from_file = restore_flyout_from_file;
  h.spawn_guard = spawn_guard;
  h.guard_wait_restore = guard_wait_restore;
  // The application ends the process itself once it has run its exit sequence.
  h.run = [args] { run(args); };
  h.log_line = [](const std::string& line) { log_line(line); };
  h.write_stderr = [](const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  };
  return h;
}

}  // namespace velmoth
