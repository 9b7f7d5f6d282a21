// The vask's live feed, thread velmoth-top: reads the shown media session, the sound, the apps
// using the microphone or camera and the battery, each on its own deadline, and is woken early
// by the wake bits (media/feed_wake.hpp). It sends `media`, `sound`, `capture`, `battery` and
// `outputs` only when what it read differs from what it last sent (media also every 5 s while
// playing to an active user), pauses while the vask cannot be seen, and records the last track.
//
// The feed's clock is a seam: the program's is the steady clock with real waits; a test's
// clock moves on by itself to each wait's end, so a simulated minute runs at once and the
// passes can be counted.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "media/feed_wake.hpp"
#include "media/last_track.hpp"
#include "media/media_sessions.hpp"
#include "media/sound.hpp"

namespace velmoth {

class FeedClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~FeedClock() = default;
  virtual time_point now() = 0;
  // Waits until `deadline` or a wake of `parker`; true when woken.
  virtual bool park_until(FeedParker& parker, time_point deadline) = 0;
  // The settle pause (not ended by a wake).
  virtual void pause(std::chrono::milliseconds d) = 0;
};
// The steady clock with real waits.
FeedClock& steady_feed_clock();

// Where the feed's readings come from; each empty member is the program's own.
struct FeedSources {
  std::function<std::optional<MediaState>()> media;
  std::function<std::optional<BatteryState>()> battery;
  // The capture list as its JSON array.
  std::function<Json()> capture;
  // Whether the capture watch gets registry change notices (60 s poll instead of 5 s).
  std::function<bool()> capture_notices;
  std::function<void(const LastTrack&)> record_track;
  // Media session events (the subscription): the feed calls it at start, on a session list
  // change and when the session manager changed; empty: the program's own subscription.
  std::function<void()> subscribe;
};

// Where the feed sends and what it asks of the bars.
struct FeedOutlets {
  std::function<void(std::string_view name, const Json& payload)> to_all;
  std::function<void(std::string_view name, const Json& payload)> to_vasks;  // "top", then "top-"
  std::function<bool()> wanted;  // the vask is on or the dock's media widget wants the feed
  std::function<bool()> hidden;  // every vask is hidden behind a full-screen app
  std::function<std::uint32_t()> idle_ms;
  std::function<void(bool)> audio_notice;  // raise (true) or clear (false) the notice "audio"
  std::function<void(std::string_view)> log;
};

class LiveFeed {
 public:
  LiveFeed(FeedWake& wake, FeedParker& parker, FeedClock& clock, FeedSources sources, FeedOutlets outlets);
  ~LiveFeed();

  // The thread's start: the sound watch, the subscription, every deadline now.
  void start();
  // One pass: wait for the earliest deadline or a wake, settle, read what is due and send.
  void pass();
  // How many times the feed returned from a wait.
  std::uint64_t wakes() const { return wakes_; }

 private:
  struct State;
  std::unique_ptr<State> s_;
  std::uint64_t wakes_ = 0;
};

// Starts velmoth-top with the program's sources and these outlets, publishing its parker in the
// feed thread cell; an error text when the thread cannot be made.
std::expected<void, std::string> start_live_feed(FeedOutlets outlets, FeedSources sources = {});

}  // namespace velmoth
