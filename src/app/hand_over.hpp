// The single-instance hand-over and restart: what the running instance does when another start
// of the program hands over its arguments, how the program replaces itself with a fresh copy,
// and the end of the guard that a restart leaves no room for.
#pragma once

#include <string>
#include <vector>

#include "app/builder.hpp"

namespace velmoth {

// Main thread, called by the single-instance facility with the second start's arguments
// (element 0 the executable) and working folder. "quit" sets quit_requested and exits with 0
// (the exit sequence runs); "restart" relaunches; anything else opens the settings window (or
// brings it to the front).
void on_second_launch(Application& app, std::vector<std::string> args, std::string working_folder);

// Starts this executable again as `--after <this process>` (it waits for this process to end
// before it starts), sets program_state().restarting, ends the guard and exits the application
// with 0. False, with a log line, when the new process could not be started: this run carries on.
bool relaunch_self(Application& app);

// Ends the recorded guard (and clears the record) when that very process still runs this
// program's executable: the number, the full image path and the creation time recorded at its
// start must all still match. Any other process is left alone; failures are ignored. A guard
// start still under way is waited for (a few seconds at most), so that its guard is ended too.
void stop_guard();

}  // namespace velmoth
