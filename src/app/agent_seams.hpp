// What the agent features need of the running application: the terminal window's handle and
// `term-focus`, the alarm switch, the terminal's session table and active tab, and the in-front
// test the signal channel uses to keep an ask quiet.
#pragma once

#include "agents/agent_windows.hpp"
#include "app/builder.hpp"

namespace velmoth {

// Fills the agent seams with this application (held weakly). Call once at set-up.
void connect_agent_seams(Application& app);

// Sets the two lookups that need only the terminal's session table: the session whose shell has
// a process id, and the tab the page last reported active (none before the page reports one).
// Any thread; a broken table lock answers none.
void add_terminal_lookups(AgentTerminalSeams& seams);

}  // namespace velmoth
