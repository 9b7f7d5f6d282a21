// The session monitor's commands: agents_state answers the list the last `agents` event carried;
// chime plays the notification sound for a new ask.
#pragma once

#include "core/commands_gen.hpp"

namespace velmoth {

void install_agents_commands(CommandHandlers& h);

}  // namespace velmoth
