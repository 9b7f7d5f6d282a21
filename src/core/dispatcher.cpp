#include "core/dispatcher.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "core/command_args.hpp"
#include "core/core_services.hpp"
#include "core/memstat.hpp"
#include "core/runtime.hpp"

namespace velmoth {
namespace detail {

static_assert(std::endian::native == std::endian::little, "the name table's words are little-endian");

// The first N bytes (N <= 8) of a name as one word, zero-padded.
template <std::size_t N>
inline std::uint64_t load_word(const char* p) noexcept {
  std::uint64_t w = 0;
  std::memcpy(&w, p, N);
  return w;
}

inline void refuse(Call& call, std::string text) { call.reply().answer_error(std::move(text)); }

// A call this large holds values whose freeing alone would hold the thread for milliseconds.
constexpr std::size_t kLetGoApartBytes = 1u << 20;

template <class A>
void run_handler(Call& call, std::string_view name, const CommandBody<A>& handler, A& args) {
  if (!handler) return refuse(call, not_built_text(name));
  Outcome outcome = handler(call, args);
  // A body that took the reply over answers by itself.
  if (call.reply().pending()) call.reply().answer_outcome(std::move(outcome));
  // The arguments of a large call (its JSON values were moved into them) are let go on the
  // blocking pool: freeing megabytes costs the thread that does it tens of milliseconds.
  if (call.text_bytes() > kLetGoApartBytes)
    spawn_blocking([let_go = std::move(args)] { static_cast<void>(let_go); });
}

#include "core/commands_gen_dispatch.inc"

}  // namespace detail

CommandHandlers::CommandHandlers() = default;
CommandHandlers::CommandHandlers(const CommandHandlers&) = default;
CommandHandlers::CommandHandlers(CommandHandlers&&) noexcept = default;
CommandHandlers& CommandHandlers::operator=(const CommandHandlers&) = default;
CommandHandlers& CommandHandlers::operator=(CommandHandlers&&) noexcept = default;
CommandHandlers::~CommandHandlers() = default;

std::optional<CommandId> find_command(std::string_view name) noexcept {
  return detail::find_command_generated(name);
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}
std::string not_built_text(std::string_view name) { return fmt::format("not built yet: {}", name); }

Dispatcher::Dispatcher(std::shared_ptr<CoreServices> services, CommandHandlers handlers)
    : services_(std::move(services)),
      handlers_(std::make_shared<const CommandHandlers>(std::move(handlers))) {}

bool Dispatcher::dispatch_command(Invoke call) const {
  const auto id = find_command(call.request.cmd);
  if (!id) {
    call.reply.answer_error(command_not_found_text(call.request.cmd));
    return false;
  }
  const CommandKind kind = command_spec(*id).kind;
  if (runs_as_task(kind)) {
    // Tasks are copyable functions and a reply is not: the call travels in a shared box. A
    // task that never runs (the run time stopped) drops the box, and the reply answers so.
    auto boxed = std::make_shared<Invoke>(std::move(call));
    auto task = [id = *id, services = services_, handlers = handlers_, boxed] {
      Call body(std::move(*boxed), *services);
      detail::run_command_generated(id, body, *handlers);
    };
    if (kind == CommandKind::in_order)
      spawn_in_order(std::move(task));
    else
      spawn_task(std::move(task));
    return true;
  }
  Call body(std::move(call), *services_);
  detail::run_command_generated(*id, body, *handlers_);
  return true;
}

bool Dispatcher::handle_invoke(Invoke call) const {
  services_->ring.record(call.request.cmd);
  memstat_count_command(call.request.cmd);  // counts only while allocation statistics are on
  return dispatch_command(std::move(call));
}

}  // namespace velmoth
