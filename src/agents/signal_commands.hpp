// The pages' commands of the signal channel (signal_state, signal_set, signal_answer,
// signal_dismiss, signal_open, approve_set, codex_approve_set, always_remove) and the channel's
// switch: signal.json ({"on":true} or {"on":false}) beside config.json says whether the
// channel runs; signal_switch starts or stops it and then writes the file.
#pragma once

#include <expected>
#include <string>

#include "core/commands_gen.hpp"

namespace velmoth {

// signal.json in the data folder.
std::string signal_json_path();
// The saved switch: "on" of signal.json (leading byte-order marks skipped; an array of one
// boolean counts as that boolean); false when the file is missing, damaged, "on" is doubled or
// not a boolean.
bool read_signal_flag();
// Starts or stops the channel, then writes signal.json. "Larkspan is still starting" before the
// hub exists; the channel's start texts; the file's error text (the channel stays as switched).
std::expected<void, std::string> signal_switch(bool on);

void install_signal_commands(CommandHandlers& h);

}  // namespace velmoth
