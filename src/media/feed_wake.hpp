// The live feed's wake bits: the one process-wide signal through which other services tell the
// vask's live feed (thread velmoth-top) that a value it shows has changed. A setter ORs its bit
// into one atomic byte and wakes the feed thread; the feed takes all bits at once with one
// exchange, so a bit set while the feed works stays set for its next pass and several setters of
// one bit give one reaction. What the feed does on each bit is the feed's own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace velmoth {

// The bits, by what sets them.
inline constexpr std::uint8_t kWakeVolume = 0x01;         // a tracked endpoint's volume or mute changed
inline constexpr std::uint8_t kWakeDefaultDevice = 0x02;  // a new default console or communications device
inline constexpr std::uint8_t kWakeMedia = 0x04;          // a media session event; set_top_bar, dock_feed
inline constexpr std::uint8_t kWakeMediaSessions = 0x08;  // the media session list changed
inline constexpr std::uint8_t kWakeCapture = 0x10;        // the capability consent store changed
inline constexpr std::uint8_t kWakeUserBack = 0x20;       // the user is active again after an idle spell
inline constexpr std::uint8_t kWakePower = 0x40;          // a power status change
inline constexpr std::uint8_t kWakeOutputs = 0x80;  // endpoints added, removed or changed; default render

// Where the feed thread waits. A wake that comes while the thread does not wait is kept (one
// token, as a thread's park and unpark), so the next wait returns at once.
class FeedParker {
 public:
  void unpark();
  // Waits until unparked or until `timeout` has passed; true when it was unparked. Takes the token.
  bool park_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool token_ = false;
};

// The bits and the feed thread cell. The program has one (feed_wake()); tests make their own.
class FeedWake {
 public:
  // ORs `bit` into the bits, then wakes the feed thread when the cell holds one. Any thread.
  void wake(std::uint8_t bit);
  // Answers the bits that were set and clears them, in one exchange. The feed thread only.
  std::uint8_t take();
  // Fills the cell with the feed thread's parker; only the first call counts (false for a later
  // one). The parker must outlive every wake.
  bool set_feed_thread(FeedParker* parker);

 private:
  std::atomic<std::uint8_t> bits_{0};
  std::atomic<FeedParker*> thread_{nullptr};
};

// The process-wide bits (`feed_wake_bits`) and feed thread cell, empty until bar set-up starts
// the feed thread.
FeedWake& feed_wake();
// `wake_feed` and `take_wake_bits` on the process-wide one.
void wake_feed(std::uint8_t bit);
std::uint8_t take_wake_bits();

}  // namespace velmoth
