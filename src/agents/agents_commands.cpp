#include "agents/agents_commands.hpp"

#include "agents/session_monitor.hpp"
#include "day/page_stores.hpp"
#include "platform/sound.hpp"

namespace velmoth {

void install_agents_commands(CommandHandlers& h) {
  h.agents_state = [](Call&, AgentsStateArgs&) -> Outcome {
    auto sessions = current_sessions().lock();
    if (sessions.was_broken()) return Answer(Json::array());
    return Answer(agents_value(*sessions));
  };
  // The notification sound for a new ask, quiet while an alarm rings. An agent's id does not
  // silence it yet: telling whether that agent's terminal is in front comes with focusing.
  h.chime = [](Call&, ChimeArgs&) -> Outcome {
    if (!day::alarm_playing().load())
      (void)platform::play_sound(u"SystemNotification",
                                 platform::SND_ALIAS | platform::SND_NODEFAULT | platform::SND_ASYNC);
    return Answer(nullptr);
  };
}

}  // namespace velmoth
