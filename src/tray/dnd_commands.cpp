#include "tray/dnd_commands.hpp"

#include "platform/shell.hpp"

namespace velmoth {

void install_dnd_commands(CommandHandlers& h) {
  h.dnd_open = [](Call&, DndOpenArgs&) -> Outcome {
    (void)platform::shell_open("ms-settings:notifications");
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
