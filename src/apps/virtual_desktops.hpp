// The dock's virtual-desktop buttons: the desktops' count, the current one and their names, as
// Explorer keeps them in the registry (`vdesk_state`), and switching by pressing
// Ctrl+Win+Left/Right once per step (`vdesk_step`). Both run on the main thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/json.hpp"
#include "core/commands_gen.hpp"

namespace velmoth {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" of a desktop id in its 16-byte stored form.
std::string desktop_guid_text(std::span<const std::uint8_t, 16> id);

// {count, current, names}, or null when the registry values do not fit together.
Json vdesk_state();
// The chord min(steps, 31) times.
void vdesk_step(bool right, std::uint32_t steps);

void install_vdesk_commands(CommandHandlers& h);

}  // namespace velmoth
