// What the agent features need of the running application: the terminal window's handle and
// `term-focus`, the alarm switch, and the in-front test the signal channel uses to keep an ask
// quiet. The terminal's session table and active tab stay "none" until the terminal fills them.
#pragma once

#include "app/builder.hpp"

namespace velmoth {

// Fills the agent seams with this application (held weakly). Call once at set-up.
void connect_agent_seams(Application& app);

}  // namespace velmoth
