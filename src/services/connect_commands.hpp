// The commands of the service switches and keys (connect_set, connect_key, connect_reset_keys,
// connect_key_page, connect_list) and of the AI notices (ai_status). The ones that change files
// wait on connections_lock on the blocking pool and answer from there.
#pragma once

#include "core/commands_gen.hpp"

namespace velmoth {

void install_connect_commands(CommandHandlers& h);

}  // namespace velmoth
