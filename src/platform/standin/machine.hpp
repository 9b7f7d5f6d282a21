// The stand-in machine, a facility of the stand-in alone (no Windows call): one folder that
// holds what a Windows machine would keep outside the program's own files (other drives, UNC
// shares, System32, per-user run folder with lock files). Chosen by LARKSPAN_STANDIN, read
// afresh on every call so that each test can point it at a fresh folder.
#pragma once

#include <string>

namespace velmoth::platform {

// Host path of the machine folder: $LARKSPAN_STANDIN, else $XDG_STATE_HOME/larkspan-standin,
// else ~/.local/state/larkspan-standin. Created (with its parents) on first use.
std::string machine_folder();

// Host path of this user's run folder inside the machine folder (mode 0700): lock files of
// named mutexes and other per-session objects live here. Created on first use.
std::string run_folder();

}  // namespace velmoth::platform
