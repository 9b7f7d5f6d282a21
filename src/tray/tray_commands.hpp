// The dock's tray commands over the tray entry table: `tray_list` (the list, and a "tray" event
// shortly after), `tray_tip`, `tray_icon` (the picture as raw PNG bytes) and `tray_click` (the
// icon's callback messages in the form its protocol version asks for).
#pragma once

#include <memory>

#include "core/commands_gen.hpp"

namespace velmoth {

struct Bars;

// `bars` gives the calling window's place and scale for the click's screen point.
void install_tray_commands(CommandHandlers& h, std::shared_ptr<Bars> bars);

}  // namespace velmoth
