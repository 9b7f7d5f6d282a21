// The quick-settings commands: the tiles' state and radio switch, the sound outputs, the theme
// and desktop toggles, the recycle bin, and the power commands. Reading and switching run as
// jobs on the COM workers (radios and audio on the MTA worker, shell objects on the STA one);
// a job the worker cannot take or drops answers as each command states in its module: the
// empty state, "COM thread unavailable", "outputs unreadable", false or null.
#pragma once

#include "core/commands_gen.hpp"

namespace velmoth {

void install_quick_commands(CommandHandlers& h);

}  // namespace velmoth
