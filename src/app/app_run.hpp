// The normal start of the application: builds it on the web-view shell with the program's
// hooks and runs it until it exits.
#pragma once

#include <string>
#include <vector>

#include "app/builder.hpp"
#include "app/life_cycle_commands.hpp"

namespace velmoth {

// The hooks the program installs. Each has a default here until its owner provides it.
struct AppParts {
  CommandHandlers commands;  // the dispatcher's handler slots
  CommandFilter filter;      // calls served ahead of the dispatcher
  WindowEventHandler window_event;
  SecondLaunchCallback second_launch;
  SetupHook setup;
  RunEventHandler run_event;
  PageLoadHook page_load;
  // A new web view: the vask windows' outside drops go to the window's own drop events.
  WebViewCreatedHook webview_created;
  // A web view's process failure, acted on for every window from its creation.
  ProcessFailedHandler process_failed;
};

// `args`: the process's arguments, which the setup sequence reads.
AppParts default_app_parts(const std::vector<std::string>& args = {});

// The handler slots of every command this build serves, each filled by the module of the
// command's owner (the owner column of commands.table).
// `app`: the application the life-cycle commands act on, filled at set-up (none: a cell that
// stays empty).
CommandHandlers program_commands(std::shared_ptr<AppCell> app = {});

// Builds and runs the application; answers the process exit code (0 after handing the start
// over to a running instance, kHandOverNotTakenExitCode when the running one did not take it).
int run_application(const std::vector<std::string>& args);
int run_application(const std::vector<std::string>& args, AppParts parts);

// A start that only asks the running instance something (quit, restart): hands the arguments
// over and never becomes the instance. 0 when taken, kNoInstanceExitCode when the instance
// ended without taking them, kHandOverNotTakenExitCode (with a line on standard error) when it
// refused them or did not answer.
int ask_running_instance(const std::vector<std::string>& args);

// Commands for the end-to-end tests, answered only when VELMOTH_TEST_COMMANDS is "1":
// test_echo (answers its arguments), test_bytes (answers the bytes 0 to 255 raw), test_channel
// {on, order} (sends {"i": index} at each index of `order`, then the end marker), test_emit
// {event, target, payload} (a native emission). False for any other name, whose call is left
// as it was.
bool handle_test_command(Application& app, Invoke& call);

}  // namespace velmoth
