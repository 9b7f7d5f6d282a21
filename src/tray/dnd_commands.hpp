// Do-not-disturb commands of the notification area that are served today: `dnd_open` opens
// Windows' notification settings.
#pragma once

#include "core/commands_gen.hpp"

namespace velmoth {

void install_dnd_commands(CommandHandlers& h);

}  // namespace velmoth
