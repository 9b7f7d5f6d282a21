// The bar set-up: turns a started process into a running taskbar replacement, once per
// process, on its caller's thread. It builds the dock (`bar`) and vask (`top`) windows, keeps
// their desk window handles in the program's bars and registers them as app bars, reads the
// preference switches and starts the services in their fixed order, logging the milestones
// "bar windows built" and "services started" on the way. Callers: the setup sequence on a
// normal start (main thread, before the loop runs); the setup window's failure and close, and
// the setup page's `start_bars` (any thread: the window work is done on the main thread).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/builder.hpp"
#include "bar/bars.hpp"

namespace velmoth {

// Attaches `app` to the program's bars (program_bars()): the bar shell over its web-view host,
// its core services and the guard hooks; and fills the core services' bar hooks (the extra
// bar windows' sync, the window-events sender). Main thread, before pages call in. Attaching
// the application already attached does nothing.
void attach_program_bars(Application& app);

// The guard as the bar code asks after it: the record of program_state() and its start.
GuardHooks program_guard_hooks();

// The set-up. A window that cannot be built is logged ("bars: the {} window failed ({})"),
// shown in the web-view runtime's box (once per process) and ends the program with exit code
// 0: without its windows it would hold the single instance and show nothing.
void build_bars(Application& app);

// What a step of the service start acts on.
struct ServiceContext {
  Application& app;
  std::shared_ptr<Bars> bars;
};

// One step of the service start. Threads of subsystems that are not built yet stand in the
// table at their place with an empty `start`, and are skipped.
struct ServiceStep {
  std::string_view name;  // the thread's name, or what the step does
  // A start that fails: when fatal, the set-up ends with the panic "<failure>: <error>";
  // otherwise `failure`, with the error in place of its {}, is logged and the set-up goes on.
  bool fatal = true;
  std::string_view failure;
  std::function<std::expected<void, std::string>(ServiceContext&)> start;
};

// The steps after the windows, in their order: the window-events thread, the hit loop, the
// preference switches, the extra bar windows (multiBar), the service threads, the guard last.
std::vector<ServiceStep> service_steps();

// Runs the steps in order as ServiceStep says.
void run_service_steps(const std::vector<ServiceStep>& steps, ServiceContext& context);

}  // namespace velmoth
