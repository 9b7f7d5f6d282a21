#include "maint/maint_commands.hpp"

#include "core/core_services.hpp"
#include "maint/clash.hpp"
#include "maint/hang_watch.hpp"
#include "maint/updater.hpp"

namespace velmoth {

void install_maint_commands(CommandHandlers& h, std::string running_version) {
  const auto env = [running_version](Call& call) {
    return program_update_env(running_version, &call.services().events, &call.services().status,
                              configured_update_key());
  };
  h.update_state = [running_version](Call&, UpdateStateArgs&) -> Outcome {
    return Answer(update_state_json(running_version));
  };
  h.update_check = [env, running_version](Call& call, UpdateCheckArgs&) -> Outcome {
    forget_install_attempt();
    run_update_check(env(call));
    return Answer(update_state_json(running_version));
  };
  h.update_restart = [](Call& call, UpdateRestartArgs&) -> Outcome {
    if (!lock_update_state()->pending) return std::unexpected(std::string("No update is ready"));
    install_on_exit().store(true);
    if (auto& exit = call.services().hooks.shell.exit) exit(0);
    return Answer(Json(nullptr));
  };
  h.shell_clashes = [](Call&, ShellClashesArgs&) -> Outcome { return Answer(clashes_json(clash_scan())); };
  h.hang_log = [](Call&, HangLogArgs& a) -> Outcome { return Answer(Json(hang_log(a.open))); };
}

}  // namespace velmoth
