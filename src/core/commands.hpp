// The command entry: every page request reaches handle_invoke on the main thread, which
// records it in the event ring (read by the hang watchdog), counts it while allocation
// statistics are on (core/memstat.hpp keeps the counts), and hands it to the dispatcher. The dispatcher finds the command by its
// exact name, reads its arguments and runs it: at once on the main thread (synchronous
// commands), or as a detached task on the async run time (asynchronous ones).
//
// Wiring into the web-view shell: for each page call, build an Invoke (calling window's label,
// command name, the argument object or the raw body, and a responder that settles the page's
// promise with a JSON value, an ArrayBuffer or a rejection text) and call handle_invoke on the
// main thread. It answers every request exactly once, unknown names included.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/breakable_mutex.hpp"
#include "core/command_types.hpp"
#include "core/commands_gen.hpp"

namespace velmoth {

// The command of that exact name (case-sensitive), or nothing. Never allocates.
std::optional<CommandId> find_command(std::string_view name) noexcept;

// The handler slots; each module fills its own before the shell starts delivering requests.
CommandHandlers& command_handlers();

// The command entry: record, count, dispatch. False for an unknown name, which has then been
// answered with "Command {} not found".
bool handle_invoke(Invoke&& req);
// The dispatcher alone (no recording). False for an unknown name, answered as above.
bool dispatch_command(Invoke&& req);

std::string command_not_found_text(std::string_view name);
std::string not_built_text(std::string_view name);

// The last 50 calls (commands and window events), for the hang watchdog.
struct RingSlot {
  std::uint64_t time = 0;             // uptime_ms when recorded
  std::array<char, 40> name{};        // first 40 bytes of the name, the rest zero
  std::uint64_t length = 0;           // bytes copied, at most 40
  std::string_view text() const { return {name.data(), static_cast<std::size_t>(length)}; }
};

class EventRing {
 public:
  static constexpr std::size_t kSlots = 50;
  static constexpr std::size_t kNameBytes = 40;

  // Never allocates; skipped when an earlier holder broke the lock.
  void record(std::string_view name) noexcept;
  // A window event, recorded as "win:{label}:{event}" (cut to 40 bytes like any name).
  void record_window_event(std::string_view label, std::string_view event) noexcept;
  // The last min(count, 50) records, oldest first. Waits for the lock.
  std::vector<RingSlot> snapshot();
  // As snapshot, but never waits: nothing when another thread holds the lock (the watchdog
  // then reports the ring as busy).
  std::optional<std::vector<RingSlot>> try_snapshot();
  std::uint64_t count();

  // Tests only: hold the lock as another thread would.
  BreakableMutex& mutex_for_tests() { return mutex_; }

 private:
  std::vector<RingSlot> read_locked() const;

  BreakableMutex mutex_;
  std::array<RingSlot, kSlots> slots_{};
  std::uint64_t counter_ = 0;
};

EventRing& event_ring();

}  // namespace velmoth
