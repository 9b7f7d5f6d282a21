/*
 * Runs one thread that alternates between passes over the shelf folder and sleeps. A pass deletes
 * what is due and reports the earliest end still ahead, sweep_delay_ms turns that into a sleep,
 * and a wake through Park cuts the sleep short. Passes hold shelf_lock and take deleted items out
 * of the store's index.
 */
#include "shelf/shelf_sweep.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/clock.hpp"
#include "base/panic.hpp"
#include "core/core_services.hpp"
#include "platform/files.hpp"
#include "shelf/shelf_state.hpp"
#include "shelf/shelf_store.hpp"

namespace velmoth::shelf {
namespace {

constexpr std::int64_t kLongestSleep = 1'800'000;
constexpr std::int64_t kShortestSleep = 1'000;

// The thread's park: a wake sets the token, a sleep takes it.
struct Park {
  std::mutex mutex;
  std::condition_variable cv;
  // Remembers a wake that comes while the thread is busy; several wakes before one sleep count as
  // one.
  bool token = false;

  void unpark() {
    {
      std::lock_guard lock(mutex);
      token = true;
    }
    cv.notify_all();
  }
  void park_for(std::int64_t ms) {
    std::unique_lock lock(mutex);
    // The token is tested before waiting, so an earlier wake returns at once, and a spurious
    // wake-up goes on waiting.
    cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return token; });
    token = false;
  }
};

Park& park() {
  static Park p;
  return p;
}

bool ends_with_part(std::string_view name) {
  // The size is tested first because `size() - 5` would wrap on a shorter name and make substr
  // throw.
  return name.size() >= 5 && name.substr(name.size() - 5) == ".part";
}

void sweep_loop(CoreServices& app, SweepClock clock) {
  const std::string dir = shelf_dir();
  (void)platform::create_directories(dir);
  (void)shelf_sweep(dir, clock.now_ms(), true);
  // Loaded after the first pass, so the index starts without the folders that pass removed.
  shelf_index_load(dir);
  shelf_changed(app);
  for (;;) {
    const auto next = shelf_sweep(dir, clock.now_ms(), false);
    const std::int64_t delay = sweep_delay_ms(next, clock.now_ms());
    if (!clock.sleep_ms)
      park().park_for(delay);
    else if (!clock.sleep_ms(delay))
      return;
    const auto before = shelf_indexed(dir).size();
    (void)shelf_sweep(dir, clock.now_ms(), false);
    // Uses send_shelf_list because shelf_changed would wake this same thread and end its next
    // sleep at once.
    if (shelf_indexed(dir).size() != before) send_shelf_list(app);
  }
}

}  // namespace

std::optional<std::int64_t> shelf_sweep(std::string_view dir, std::int64_t now, bool first) {
  std::lock_guard lock(shelf_lock());
  auto entries = platform::list_folder(dir);
  if (!entries) return std::nullopt;
  std::optional<std::int64_t> next;
  for (const auto& entry : *entries) {
    if (!is_plain_folder(entry)) continue;
    const std::string folder = item_folder(dir, entry.name);
    // Tested before the record is read: a `.part` folder may already hold a readable record while
    // its item is still being made.
    if (ends_with_part(entry.name)) {
      if (first) (void)platform::remove_tree(folder);
      continue;
    }
    if (auto item = shelf_read_meta(folder)) {
      const auto end = ends(*item);
      if (!end) continue;
      // The end itself counts as ended: an item with end 5000 goes at `now` 5000.
      if (now >= *end) {
        (void)platform::remove_tree(folder);
        shelf_index_forget(dir, entry.name);
        continue;
      }
      next = next ? std::min(*next, *end) : *end;
    } else if (is_valid_shelf_id(entry.name)) {
      (void)platform::remove_tree(folder);
      shelf_index_forget(dir, entry.name);
    }
  }
  return next;
}

// An end 200 ms ahead gives 1,000, one 60,000 ms ahead gives 60,000, and one 5,000,000 ms ahead
// gives 1,800,000. An end already past also gives 1,000.
std::int64_t sweep_delay_ms(std::optional<std::int64_t> next, std::int64_t now) {
  if (!next) return kLongestSleep;
  const std::int64_t left = *next - now;
  if (left <= kShortestSleep) return kShortestSleep;
  return std::min(left, kLongestSleep);
}

std::expected<void, std::string> start_shelf_sweep(CoreServices& app, SweepClock clock) {
  if (!clock.now_ms) clock.now_ms = [] { return static_cast<std::int64_t>(now_ms()); };
  // The thread is detached below and keeps a reference to `app`, so `app` must outlive it; the
  // clock is copied.
  auto thread = spawn_thread("velmoth-shelf", [&app, clock] { sweep_loop(app, clock); });
  if (!thread) return std::unexpected(thread.error());
  thread->detach();
  set_shelf_wake(wake_shelf_sweep);
  return {};
}

void wake_shelf_sweep() { park().unpark(); }

}  // namespace velmoth::shelf
