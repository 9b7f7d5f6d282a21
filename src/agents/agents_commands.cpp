/*
 * Answers agents_state from the monitor's current session list, converted under its lock; a broken
 * lock answers an empty array.
 */
#include "agents/agents_commands.hpp"

#include "agents/session_monitor.hpp"

namespace velmoth {

void install_agents_commands(CommandHandlers& h) {
  h.agents_state = [](Call&, AgentsStateArgs&) -> Outcome {
    auto sessions = current_sessions().lock();
    if (sessions.was_broken()) return Answer(Json::array());
    return Answer(agents_value(*sessions));
  };
}

}  // namespace velmoth
