// Every command of the apps service beyond the window list and the window commands: pins, the
// catalogue, virtual desktops, icons, file search.
#pragma once

#include "core/commands_gen.hpp"

namespace velmoth {

void install_apps_commands(CommandHandlers& h);

}  // namespace velmoth
