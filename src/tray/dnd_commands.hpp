// Do-not-disturb commands: `dnd_quiet` holds or gives back Windows' Do Not Disturb for the vask's
// quiet mode, `dnd_state` answers Windows' mode and subscribes once to its changes (each sent as
// the event "dnd-state"), `dnd_open` opens Windows' notification settings. The work runs on
// `velmoth-com-mta`; a job that cannot run answers the fallback reply.
#pragma once

#include "core/commands_gen.hpp"

namespace velmoth {

void install_dnd_commands(CommandHandlers& h);

// Forgets the mode subscription and the once-only log flag. Tests.
void reset_dnd_subscription();

}  // namespace velmoth
