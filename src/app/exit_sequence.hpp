// The exit sequence: the run-event handler that decides whether the process may end when its
// last window closes and, when the application exits, gives back what the program took over
// from Windows while it ran, in a fixed order. Main thread.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "app/builder.hpp"

namespace velmoth {

// ExitRequested without a code while the bars were never set up: the exit is prevented.
// Exit: the configuration's queued calls are waited for (AsyncRuntime::wait_in_order, within
// kExitJobWait), then run_exit_steps with exit_steps() when the bars were set up, then in any
// case the pending update's installer (launch_pending_installer); nothing else is acted on.
void on_run_event(Application& app, RunEvent& event);

struct ExitStep {
  std::string_view name;
  std::function<void()> run;
};
// The steps of an exit after the bar set-up began, in order.
std::vector<ExitStep> exit_steps();
// Runs each step after the previous one returned; a step that fails (throws) is logged and the
// following steps still run.
void run_exit_steps(const std::vector<ExitStep>& steps);

// Hides the dock and vask windows and removes their app-bar registrations.
void release_bar_windows();

// The bound of a wait at exit for a job of another thread (com_wait_for, core/com_workers.hpp),
// so that a worker that never answers cannot keep the following steps from running.
inline constexpr std::chrono::seconds kExitJobWait{5};

}  // namespace velmoth
