// The command entry and dispatcher. Every page request reaches Dispatcher::handle_invoke on
// the main thread, which records it in the event ring (read by the hang watchdog), counts it
// while allocation statistics are on (core/memstat.hpp keeps the counts), and dispatches it:
// the command is found by its exact name, its arguments are read and its handler runs, at once
// on the main thread (synchronous commands), as a detached task on the async run time
// (asynchronous ones), or on the run time's in-order queue (the configuration's commands, one
// at a time in call order, off the main thread since a save flushes to disk). Every request is
// answered exactly once, unknown names included.
//
// An application owns one dispatcher, made once its handler slots are filled; the slots never
// change afterwards, so any thread may run a command. Handlers reach the application's core
// services through their call (Call::services()).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_types.hpp"
#include "core/commands_gen.hpp"

namespace velmoth {

struct CoreServices;

// The command of that exact name (case-sensitive), or nothing. Never allocates.
std::optional<CommandId> find_command(std::string_view name) noexcept;

// The answer to a name the table does not hold, and to a command whose slot is empty.
std::string command_not_found_text(std::string_view name);
std::string not_built_text(std::string_view name);

class Dispatcher {
 public:
  Dispatcher(std::shared_ptr<CoreServices> services, CommandHandlers handlers);

  // The command entry: record, count, then dispatch_command. False for an unknown name, which has then been
  // answered with command_not_found_text.
  bool handle_invoke(Invoke call) const;
  // The dispatcher (no recording, no counting). False for an unknown name, answered as
  // above.
  bool dispatch_command(Invoke call) const;

  CoreServices& services() const { return *services_; }

 private:
  // Shared with the tasks of asynchronous commands, which may outlive this object.
  std::shared_ptr<CoreServices> services_;
  std::shared_ptr<const CommandHandlers> handlers_;
};

}  // namespace velmoth
