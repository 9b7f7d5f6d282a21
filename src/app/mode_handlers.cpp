#include "app/mode_handlers.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/app_config.hpp"
#include "app/app_run.hpp"
#include "app/autostart.hpp"
#include "app/instance.hpp"
#include "core/log.hpp"
#include "core/memstat.hpp"
#include "platform/single_instance.hpp"

namespace velmoth {

ModeHandlers build_mode_handlers(const Args& args) {
  ModeHandlers h;
  h.single_instance_marker_exists = [] {
    return platform::single_instance_exists(std::string(kBundleIdentifier));
  };
  h.wait_process_exit = wait_process_exit;
  // --heal-entries, in order:
  // h.migrate_run_key: the start-up checks' migrate_run_key (app/startup_checks.hpp) goes here.
  h.autostart_heal = [] { return autostart_heal(); };
  // rclick_heal and heal_browser_host (shelf) and approvals_heal (agents) follow once built.
  // The application ends the process itself once it has run its exit sequence.
  h.run = [args] {
    memstat_start_from_env();  // allocation statistics come first, before anything allocates much
    const int code = run_application(args);
    std::fflush(nullptr);
    std::_Exit(code);
  };
  h.log_line = [](const std::string& line) { log_line(line); };
  h.write_stderr = [](const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  };
  return h;
}

}  // namespace velmoth
