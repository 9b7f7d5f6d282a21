// The program's command entry on the application shell: every page call goes to the core
// dispatcher (core/commands.hpp), and the core services are connected to the running
// application (its event sink, exit, keyboard focus).
//
//   AppParts parts = default_app_parts();
//   parts.invoke = invoke_command;            // the builder's command handler
//   ... in the setup hook, first: install_core_commands(); connect_core_services(app);
#pragma once

#include "app/builder.hpp"

namespace velmoth {

// The builder's command handler: converts the call and its responder and runs handle_invoke.
// False for an unknown name (already answered "Command {} not found").
bool invoke_command(Application& app, InvokeRequest request, Responder responder);

// Points the core services at the application: events go to its windows, `quit` asks it to
// exit, `focus_top` focuses the calling window on the main thread.
void connect_core_services(Application& app);

}  // namespace velmoth
