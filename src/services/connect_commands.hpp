// The commands of the service switches and keys (connect_set, connect_key, connect_reset_keys,
// connect_key_page, connect_list), of the AI notices (ai_status), of the provider cards
// (ai_usage_more) and of GitHub (gh_inbox, gh_actions). Those that change files wait on
// connections_lock, and those that ask the network wait for it, on the blocking pool, and answer
// from there.
#pragma once

#include "core/commands_gen.hpp"

namespace velmoth {

void install_connect_commands(CommandHandlers& h);

}  // namespace velmoth
