/*
 * Keeps recent names in a fixed array that is overwritten in a circle. Window events are joined
 * into one text and take the same path as command names, through record(). The counter never wraps
 * to the slot count: its remainder picks the slot to write, and its full value tells readers how
 * many slots are filled.
 */
#include "core/event_ring.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/clock.hpp"

namespace velmoth {

void EventRing::record(std::string_view name) noexcept {
  // Filled before the lock is taken, so the lock covers just the slot copy and the increment.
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
  // With counter_ at 53, n is 50 and the walk starts at record 3 in slot 3, the oldest left; it
  // ends at record 52 in slot 2.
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

}  // namespace velmoth
