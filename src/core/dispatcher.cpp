#include <bit>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "core/command_args.hpp"
#include "core/commands.hpp"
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

template <class A>
void run_handler(Call& call, std::string_view name, CommandBody<A>& handler, A& args) {
  if (!handler) return refuse(call, not_built_text(name));
  Outcome outcome = handler(call, args);
  // A body that took the reply over answers by itself.
  if (call.reply().pending()) call.reply().answer_outcome(std::move(outcome));
}

#include "core/commands_gen_dispatch.inc"

}  // namespace detail

std::optional<CommandId> find_command(std::string_view name) noexcept {
  return detail::find_command_generated(name);
}

CommandHandlers& command_handlers() {
  static CommandHandlers handlers;
  return handlers;
}

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }
std::string not_built_text(std::string_view name) { return fmt::format("not built yet: {}", name); }

bool dispatch_command(Invoke&& req) {
  const auto id = find_command(req.cmd);
  if (!id) {
    if (req.respond) req.respond(CommandError{command_not_found_text(req.cmd)});
    return false;
  }
  if (runs_as_task(command_spec(*id).kind)) {
    spawn_task([id = *id, req = std::move(req)]() mutable {
      Call call(std::move(req));
      detail::run_command_generated(id, call, command_handlers());
    });
    return true;
  }
  Call call(std::move(req));
  detail::run_command_generated(*id, call, command_handlers());
  return true;
}

// ---- Event ring ---------------------------------------------------------------------------

void EventRing::record(std::string_view name) noexcept {
  RingSlot slot;
  slot.time = uptime_ms();
  slot.length = std::min(name.size(), kNameBytes);
  std::memcpy(slot.name.data(), name.data(), slot.length);
  auto guard = mutex_.lock();
  if (guard.was_broken()) return;
  slots_[counter_ % kSlots] = slot;
  ++counter_;
}

void EventRing::record_window_event(std::string_view label, std::string_view event) noexcept {
  std::array<char, kNameBytes> text{};
  std::size_t n = 0;
  for (std::string_view part : {std::string_view("win:"), label, std::string_view(":"), event})
    for (char c : part)
      if (n < text.size()) text[n++] = c;
  record(std::string_view(text.data(), n));
}

std::vector<RingSlot> EventRing::read_locked() const {
  const std::uint64_t n = std::min<std::uint64_t>(counter_, kSlots);
  std::vector<RingSlot> out;
  out.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) out.push_back(slots_[(counter_ - n + i) % kSlots]);
  return out;
}

std::vector<RingSlot> EventRing::snapshot() {
  auto guard = mutex_.lock();
  return read_locked();
}

std::optional<std::vector<RingSlot>> EventRing::try_snapshot() {
  std::unique_lock<std::mutex> held;
  if (!mutex_.try_lock_into(held)) return std::nullopt;
  BreakableMutex::Guard guard(mutex_, std::move(held));
  return read_locked();
}

std::uint64_t EventRing::count() {
  auto guard = mutex_.lock();
  return counter_;
}

EventRing& event_ring() {
  static EventRing ring;
  return ring;
}

// ---- Entry --------------------------------------------------------------------------------

bool handle_invoke(Invoke&& req) {
  event_ring().record(req.cmd);
  memstat_count_command(req.cmd);  // counts only while allocation statistics are on
  return dispatch_command(std::move(req));
}

}  // namespace velmoth
