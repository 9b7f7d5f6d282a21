// The session monitor's command: agents_state answers the list the last `agents` event carried.
#pragma once

#include "core/commands_gen.hpp"

namespace velmoth {

void install_agents_commands(CommandHandlers& h);

}  // namespace velmoth
