// The commands the core services serve (owner `core` in commands.table): the log line, the
// configuration and preference switches, the small shell commands and the notices.
#pragma once

#include "core/commands_gen.hpp"

namespace velmoth {

// Fills the core's handler slots. The bodies reach the application's services through their
// call, so the slots hold no state of their own.
void install_core_commands(CommandHandlers& h);

}  // namespace velmoth
