// The hang watchdog: the thread velmoth-hang-watch keeps posting a heartbeat to the main
// thread's loop and measures how long it takes to run. A main thread silent for 5 s leaves one
// record in hang.log (beside config.json), a log line and the pending notice "hang"; silent for
// 30 s, Windows' taskbar is shown until it answers and then handed back to the bar code. A PC
// that slept (a reading more than 3 s late) or an open native menu ends an episode without a
// record.
//
// A hang.log record (lines joined by "\n"):
//   {time} main thread silent {ms} ms (Larkspan {version})
//   last events, ms since start:
//     +{uptime ms} {name}          one per event ring entry, oldest first; "  (event ring busy)"
//                                  when the ring's lock is held; one empty line for an empty ring
//   threads:
//     {thread id} {description}    "(unnamed)" without one; one empty line when the snapshot fails
//   (an empty line)
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/event_ring.hpp"

namespace velmoth {

// The largest posting time (uptime_ms) among the heartbeats the main thread has run.
std::atomic<std::uint64_t>& main_heartbeat_ms();
// The heartbeat's body, on the main thread: raises main_heartbeat_ms to `posted` (never lowers).
void note_heartbeat(std::uint64_t posted);

// What the watchdog uses of the program; tests give a hand-moved clock.
struct HangHooks {
  // Queues `work` on the main thread's loop; false when the loop is gone (the thread ends).
  std::function<bool(std::function<void()> work)> post;
  std::function<std::uint64_t()> uptime_ms;
  std::function<std::uint32_t()> idle_ms;
  std::function<bool()> menu_open;
  // The first 15 s, each 5 s or 30 s step (cut short when the user comes back) and each 500 ms
  // poll.
  std::function<void(std::chrono::milliseconds)> sleep_step;
  std::function<void(std::chrono::milliseconds)> sleep_poll;
  // Writes the record, the log line and the notice for a silence of `ms`.
  std::function<void(std::uint64_t ms)> record;
  // Shows Windows' taskbar for the hang (the hang flag set first) and logs it.
  std::function<void()> show_taskbar;
  // Clears the hang flag; when it was set, runs the bar code's re-hide check.
  std::function<void()> taskbar_back;
};

// The watchdog thread's body; returns when posting fails.
void run_hang_watch(const HangHooks& hooks);

// A sleep that a wake cuts short (the hit loop's user-back wake). Any thread.
class HangWake {
 public:
  void sleep(std::chrono::milliseconds d);
  void wake();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t wakes_ = 0;
};
HangWake& hang_wake();

// The record for a silence of `silence_ms` at `now_secs` (layout above), from the ring (never
// waiting for its lock) and the process's threads.
std::string hang_record(std::uint64_t now_secs, std::uint64_t silence_ms, std::string_view version,
                        EventRing& ring);

// hang.log beside config.json.
std::string hang_log_path();
// Appends `record` to hang.log, deleting a file of more than 256,000 bytes first, then logs
// "hang: main thread silent {ms} ms, details in hang.log" and persists the notice "hang".
// File failures lose the record only.
void write_hang_record(const std::string& record, std::uint64_t silence_ms);

// hang_log {open}: whether hang.log exists as a regular file; with `open`, it is shown with the
// shell's default handler first (a failure is not reported).
bool hang_log(bool open);

}  // namespace velmoth
