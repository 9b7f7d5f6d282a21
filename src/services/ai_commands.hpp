// The commands of the AI usage cards: the two switches (`ai_settings`, `set_ai_settings`), the
// Claude and Codex cards (`ai_usage`), the Claude card alone for the terminal (`term_usage`) and
// the local token usage (`ai_models`).
#pragma once

#include "core/commands_gen.hpp"

namespace velmoth {

void install_ai_commands(CommandHandlers& h);

}  // namespace velmoth
