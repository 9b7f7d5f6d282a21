// Starting things from the dock: `launch` (our own windows by their velmoth: address, anything
// else through the shell's open verb) and `open_with_only` (a file dropped on an app's button,
// opened in that app unless the file or the app could run code of its own).
#pragma once

#include <string_view>

#include "core/commands_gen.hpp"
#include "core/service_hooks.hpp"

namespace velmoth {

void install_launch_commands(CommandHandlers& h);

// Opens `path` in the program `exe`; false (and a log line) when it was refused or failed.
bool open_with_only(const ServiceHooks& hooks, std::string_view exe, std::string_view path);

}  // namespace velmoth
