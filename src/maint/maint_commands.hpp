// The updates' and diagnostics' commands:
//   update_state     the update-state payload
//   update_check     forgets an install attempt, runs a check unless an update is pending (waiting
//                    for a running one), answers the payload
//   update_restart   "No update is ready" without a pending update; else asks for the install at
//                    exit and exits with 0
//   shell_clashes    the clashing taskbar tools found now
//   hang_log {open}  whether hang.log exists (opened with the shell's default handler when asked)
#pragma once

#include <string>

#include "core/commands_gen.hpp"

namespace velmoth {

void install_maint_commands(CommandHandlers& h, std::string running_version);

}  // namespace velmoth
