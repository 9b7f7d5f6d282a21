// The sweep: the thread `velmoth-shelf` deletes ended items, the `.part` folders an earlier run
// left and folders named like items whose record cannot be read, then sleeps until the next
// item is due (at most 30 minutes, at least 1 second), or until shelf_changed wakes it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmoth {
struct CoreServices;
}

namespace velmoth::shelf {

// One pass over `dir` at `now` under shelf_lock: directories only (never links or files);
// `.part` folders deleted on the first pass and left otherwise; a readable record's folder
// deleted once the item has ended (pinned ones never); an unreadable one deleted when its
// name is a valid id. The earliest end among the unpinned items left, or none.
std::optional<std::int64_t> shelf_sweep(std::string_view dir, std::int64_t now, bool first);

// How long the loop sleeps after a pass that found `next` at `now`: 30 minutes without one,
// else the time until it, at least 1 second and at most 30 minutes.
std::int64_t sweep_delay_ms(std::optional<std::int64_t> next, std::int64_t now);

// Where the loop's time comes from: the clock, and a sleep that a wake ends early (a wake that
// came while it did not sleep ends the next sleep at once). Tests put in their own; a sleep of
// theirs that answers false ends the loop.
struct SweepClock {
  std::function<std::int64_t()> now_ms;
  std::function<bool(std::int64_t ms)> sleep_ms;  // empty: park on the thread's wake
};

// Starts `velmoth-shelf` once with `app`: the folder made, a first pass, the store's index
// read, the list sent, then the loop for ever. Sets the wake that shelf_changed uses. The error when the
// thread cannot be started (the caller logs it).
std::expected<void, std::string> start_shelf_sweep(CoreServices& app, SweepClock clock = {});

// Wakes the sweep (as shelf_changed does); nothing before it started.
void wake_shelf_sweep();

}  // namespace velmoth::shelf
