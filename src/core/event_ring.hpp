// The event ring: the last 50 calls (command names and window events) with their times, read
// by the hang watchdog to say what the main thread was doing. The main thread records; the
// watchdog's thread takes snapshots and never waits for the lock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/breakable_mutex.hpp"

namespace velmoth {

struct RingSlot {
  std::uint64_t time = 0;       // uptime_ms when recorded
  std::array<char, 40> name{};  // first 40 bytes of the name, the rest zero
  std::uint64_t length = 0;     // bytes copied, at most 40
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

}  // namespace velmoth
