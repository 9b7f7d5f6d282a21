// The core services of one application: where events go, what the neighbours above the core
// offer, the status list of notices, the preference switches, the greeting name, the event
// ring and the quit flag. The application builder makes one (app/builder.hpp), connects its
// event outlet and shell hooks to the application, and hands it to what needs it: the
// dispatcher passes it to every command body (Call::services()), and subsystems get it at
// set-up. Nothing here is process-wide, so each test builds its own.
//
// Threads: every member may be used from any thread, except `hooks`, which is filled during
// set-up on the main thread before the first page call and only read afterwards.
//
// Lifetime: the builder and the dispatcher hold it in a shared_ptr; a task that may outlive
// the call that started it keeps it with shared_from_this(), never with a pointer.
#pragma once

#include <atomic>
#include <memory>

#include "core/event_ring.hpp"
#include "core/events.hpp"
#include "core/notices.hpp"
#include "core/prefs.hpp"
#include "core/service_hooks.hpp"
#include "core/shell_commands.hpp"

namespace velmoth {

struct CoreServices : std::enable_shared_from_this<CoreServices> {
  EventOutlet events;
  ServiceHooks hooks;
  StatusList status;
  Prefs prefs;
  DisplayNameCache display_name;
  // The last calls and window events, for the hang watchdog.
  EventRing ring;
  // Set by `quit` and by a second start that asks the running program to quit; never cleared.
  // Read at exit to decide whether a waiting installer runs.
  std::atomic<bool> quit_requested{false};
};

}  // namespace velmoth
