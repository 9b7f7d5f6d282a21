// Process entry: the first argument decides which mode the executable runs, and each mode
// ends the process with its own exit code. Any start that is not a mode runs the application.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/mode_handlers.hpp"

namespace velmoth {

// The process's arguments as text: bytes that are not UTF-8 become U+FFFD (one per byte), as
// an argument that is not valid text reads in its Windows form.
Args args_as_text(int argc, const char* const* argv);

// What a start asks of a running instance: element 1 without its leading dashes, in lower
// case, is exactly "quit" or "restart"; anything else (or no element 1) asks to be shown.
enum class StartVerb : std::uint8_t { quit = 0, restart = 1, other = 2 };
StartVerb arg_verb(const Args& args);

// An unsigned 32-bit decimal with an optional leading "+"; nothing else is a process number.
std::optional<std::uint32_t> parse_process_number(std::string_view text);

// "--shot" anywhere among the arguments (element 1 included) of a normal start.
bool has_shot_switch(const Args& args);

// Runs the mode that the arguments select and answers the process exit code.
int process_main(const Args& args, const ModeHandlers& handlers);

}  // namespace velmoth
