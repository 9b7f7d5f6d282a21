// The diagnostics' commands: hang_log {open} answers whether hang.log exists (and opens it with
// the shell's default handler when asked); shell_clashes answers the clashing tools found now.
#pragma once

#include "core/commands_gen.hpp"

namespace velmoth {

void install_maint_commands(CommandHandlers& h);

}  // namespace velmoth
