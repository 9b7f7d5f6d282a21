/*
 * One thread repeats pass(): it waits for the nearest of four deadlines or a wake, lets a burst of
 * events settle, then visits media, sound, capture and battery as their bits or deadlines ask.
 * Event callbacks merely set wake bits, while reading, comparing and sending happen in the pass,
 * so the feed's state has no lock. start() must come before the first pass(), since it creates the
 * sound watch and sets the deadlines. The constructor fills empty sources and outlets, which lets
 * pass() call them unchecked.
 */
#include "media/live_feed.hpp"

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "base/panic.hpp"
#include "media/capture_use.hpp"
#include "media/idle.hpp"
#include "media/sound_watch.hpp"
#include "platform/com.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using time_point = FeedClock::time_point;

class SteadyClock final : public FeedClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  bool park_until(FeedParker& parker, time_point deadline) override {
    // Rounds up so that the wait does not end early: 0.4 ms left waits 1 ms, not 0. A deadline
    // already past is held at 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
    return parker.park_for(std::max(left, 0ms));
  }
  void pause(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

// The feed's subscription to the media session events: the manager's current-session and
// session-list changes, and every listed session's playback and properties changes.
class MediaSubscription {
 public:
  explicit MediaSubscription(FeedWake& wake) : wake_(wake) {}
  ~MediaSubscription() {
    drop_sessions();
    drop_manager();
  }

  // Session handlers are rebuilt on each call because the list may have changed; manager handlers
  // only when the manager is another object. Without a manager this leaves no session handlers and
  // keeps the old manager's.
  void subscribe() {
    drop_sessions();
    const auto manager = session_manager();
    if (!manager) return;
    if (manager != manager_) {
      drop_manager();
      // Handlers capture the wake object, not this subscription, so an event never touches the
      // session list. The wake object must outlive them.
      FeedWake* w = &wake_;
      current_token_ = manager->add_current_session_changed([w] { w->wake(kWakeMedia); });
      sessions_token_ = manager->add_sessions_changed([w] { w->wake(kWakeMediaSessions); });
      manager_ = manager;
    }
    auto sessions = manager->get_sessions();
    if (!sessions) return;
    for (auto& s : *sessions) {
      if (!s) continue;
      FeedWake* w = &wake_;
      Subscribed sub{s, s->add_playback_info_changed([w] { w->wake(kWakeMedia); }),
                     s->add_media_properties_changed([w] { w->wake(kWakeMedia); })};
      sessions_.push_back(std::move(sub));
    }
  }

  // The cached manager is another one than the subscribed one (or only one of them exists).
  bool manager_changed() const { return cached_session_manager() != manager_; }

 private:
  // Keeps the session alive so its tokens can be given back to the object that issued them.
  struct Subscribed {
    std::shared_ptr<platform::MediaSession> session;
    platform::EventToken playback = 0, properties = 0;
  };
  void drop_sessions() {
    for (auto& s : sessions_) {
      s.session->remove_playback_info_changed(s.playback);
      s.session->remove_media_properties_changed(s.properties);
    }
    sessions_.clear();
  }
  void drop_manager() {
    if (!manager_) return;
    manager_->remove_current_session_changed(current_token_);
    manager_->remove_sessions_changed(sessions_token_);
    manager_.reset();
  }
  FeedWake& wake_;
  std::shared_ptr<platform::MediaSessionManager> manager_;
  platform::EventToken current_token_ = 0, sessions_token_ = 0;
  std::vector<Subscribed> sessions_;
};

// Whether two present states count as the same for sending.
bool same_media(const MediaState& a, const MediaState& b) {
  // A difference in app or id alone does not count; it goes out with the next state sent for
  // another reason.
  return a.title == b.title && a.artist == b.artist && a.playing == b.playing && a.sources == b.sources &&
         a.prev == b.prev && a.next == b.next && a.toggle == b.toggle;
}

}  // namespace

FeedClock& steady_feed_clock() {
  static SteadyClock clock;
  return clock;
}

struct LiveFeed::State {
  FeedWake& wake;
  FeedParker& parker;
  FeedClock& clock;
  FeedSources sources;
  FeedOutlets out;
  MediaSubscription subscription;
  // Null until start().
  std::unique_ptr<SoundWatch> sound;
  // media, sound, capture, battery
  std::array<time_point, 4> deadlines{};
  // The last state sent; empty also at the start, so having no media at first sends nothing.
  std::optional<MediaState> last_media;
  // Starts as a default value, so a first reading equal to it is not sent.
  SoundState last_sound;
  std::optional<BatteryState> last_battery = BatteryState{999, false};
  // Makes the first battery reading go out whatever it is, even none.
  bool battery_sent = false;
  std::optional<Json> last_capture;

  State(FeedWake& w, FeedParker& p, FeedClock& c, FeedSources s, FeedOutlets o)
      : wake(w), parker(p), clock(c), sources(std::move(s)), out(std::move(o)), subscription(w) {}
};

LiveFeed::LiveFeed(FeedWake& wake, FeedParker& parker, FeedClock& clock, FeedSources sources,
                   FeedOutlets outlets)
    : s_(std::make_unique<State>(wake, parker, clock, std::move(sources), std::move(outlets))) {
  auto& src = s_->sources;
  if (!src.media) src.media = media_snapshot;
  if (!src.battery) src.battery = read_battery;
  if (!src.capture) src.capture = [] { return capture_json(capture_in_use()); };
  if (!src.capture_notices) src.capture_notices = [] { return capture_notices_on().load(); };
  if (!src.record_track) src.record_track = record_last_track;
  // The raw pointer stays valid because State sits on the heap at a fixed address and owns this
  // function.
  if (!src.subscribe) src.subscribe = [st = s_.get()] { st->subscription.subscribe(); };
  auto& o = s_->out;
  const auto nothing = [](std::string_view, const Json&) {};
  if (!o.to_all) o.to_all = nothing;
  if (!o.to_vasks) o.to_vasks = nothing;
  if (!o.wanted) o.wanted = [] { return true; };
  if (!o.hidden) o.hidden = [] { return false; };
  if (!o.idle_ms) o.idle_ms = idle_ms;
  if (!o.audio_notice) o.audio_notice = [](bool) {};
  if (!o.log) o.log = [](std::string_view line) { log_line(line); };
}

LiveFeed::~LiveFeed() = default;

void LiveFeed::start() {
  auto& s = *s_;
  FeedWake* w = &s.wake;
  s.sound = std::make_unique<SoundWatch>([w] { w->wake(kWakeVolume); }, s.out.log);
  s.sources.subscribe();
  // Everything is due at once, so the first pass does not wait and visits all four parts.
  s.deadlines.fill(s.clock.now());
}

void LiveFeed::pass() {
  auto& s = *s_;
  auto& [media_at, sound_at, capture_at, battery_at] = s.deadlines;

  // Wait.
  s.clock.park_until(s.parker, *std::ranges::min_element(s.deadlines));
  ++wakes_;
  // While hidden, no bits are taken: they gather, and deadlines run out, so the first pass after
  // showing catches up. Hiding is checked again on each wake or after 1 s.
  while (s.out.hidden()) {
    s.clock.park_until(s.parker, s.clock.now() + 1s);
    ++wakes_;
  }

  // Settle.
  std::uint8_t bits = s.wake.take();
  // Folds a burst into one pass: bit 0x01 followed by 0x04 during the pause gives 0x05. The later
  // wake leaves its token, so the next wait may return at once with no bits, which is harmless.
  if (bits != 0) {
    s.clock.pause((bits & (kWakeMedia | kWakeMediaSessions)) != 0 ? 100ms : 30ms);
    bits |= s.wake.take();
  }
  const time_point now = s.clock.now();
  // Ends the long idle interval early, so media is read in this pass.
  if ((bits & kWakeUserBack) != 0) media_at = now;
  if ((bits & kWakeOutputs) != 0) s.out.to_vasks("outputs", nullptr);
  // The 100 ms allowance lets neighbouring deadlines share a pass: at 5.00 s, one set for 5.08 s
  // is handled too.
  const auto due = [&](time_point t) { return t <= now + 100ms; };
  const bool wanted = s.out.wanted();

  // Media.
  if ((bits & (kWakeMedia | kWakeMediaSessions)) != 0 || due(media_at)) {
    // Resubscribing comes before reading. The check at the deadline catches a replaced manager,
    // whose events the old subscription would not deliver.
    if ((bits & kWakeMediaSessions) != 0 || (due(media_at) && s.subscription.manager_changed()))
      s.sources.subscribe();
    if (wanted) {
      auto state = s.sources.media();
      bool send = false;
      if (!state) {
        send = s.last_media.has_value();
      } else if (!s.last_media) {
        send = true;
      } else {
        // An unchanged state is sent again at its deadline only while playing; an unchanged paused
        // one stays quiet.
        send = !same_media(*state, *s.last_media) || (due(media_at) && state->playing);
      }
      if (send) {
        if (state && !state->title.empty()) s.sources.record_track(last_track_of(*state));
        s.out.to_vasks("media", media_state_json(state));
        s.last_media = std::move(state);
      }
    }
    const bool active = s.out.idle_ms() < kUserActiveBelowMs;
    // Counts from this pass, whatever caused it: an event at 12 s with a playing track and an
    // active user puts the next reading at 17 s, otherwise at 32 s.
    media_at = now + (s.last_media && s.last_media->playing && active ? 5s : 20s);
  }

  // Sound.
  if (due(sound_at) || (bits & (kWakeVolume | kWakeDefaultDevice)) != 0) {
    s.sound->update(due(sound_at) || (bits & kWakeDefaultDevice) != 0);
    const auto reading = s.sound->read();
    // The watch is dropped and updated anew, but not read again in this pass; the next event or
    // the 30 s deadline does that. A reading that neither failed nor has an output leaves the
    // notice as it was.
    if (reading.failed) {
      s.out.audio_notice(true);
      s.sound->drop();
      s.sound->update(true);
    } else if (reading.has_output) {
      s.out.audio_notice(false);
    }
    if (!(reading.state == s.last_sound)) {
      s.out.to_all("sound", sound_state_json(reading.state));
      s.last_sound = reading.state;
    }
    sound_at = now + 30s;
  }

  // Capture.
  if (due(capture_at) || (bits & kWakeCapture) != 0) {
    if (wanted) {
      Json list = s.sources.capture();
      // The last list survives a spell in which nothing is wanted, so an unchanged list is not
      // sent again afterwards.
      if (!s.last_capture || *s.last_capture != list) {
        s.out.to_vasks("capture", list);
        s.last_capture = std::move(list);
      }
      // With notices on, kWakeCapture brings changes and 60 s is a fallback; without them, polling
      // every 5 s has to find them.
      capture_at = now + (s.sources.capture_notices() ? 60s : 5s);
    } else {
      capture_at = now + 5s;
    }
  }

  // Battery.
  if ((bits & kWakePower) != 0 || due(battery_at)) {
    const auto battery = s.sources.battery();
    if (!s.battery_sent || battery != s.last_battery) {
      s.out.to_all("battery", battery_json(battery));
      s.last_battery = battery;
      s.battery_sent = true;
    }
    battery_at = now + 10s;
  }
}

std::expected<void, std::string> start_live_feed(FeedOutlets outlets, FeedSources sources) {
  // Static because the detached thread and later wakes go on using it after this function returns.
  static FeedParker parker;
  feed_wake().set_feed_thread(&parker);
  auto thread =
      spawn_thread("velmoth-top", [outlets = std::move(outlets), sources = std::move(sources)]() mutable {
        // COM must be set up on this thread before the feed subscribes and creates its sound watch
        // here.
        platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED);
        if (auto watch = start_capture_watch(); !watch) panic("velmoth-capture: " + watch.error());
        LiveFeed feed(feed_wake(), parker, steady_feed_clock(), std::move(sources), std::move(outlets));
        feed.start();
        // Does not return, so the feed lives as long as its thread. The caller learns only whether
        // the thread could be started; a failed capture watch ends in the panic above.
        for (;;) feed.pass();
      });
  if (!thread) return std::unexpected(std::move(thread.error()));
  thread->detach();
  return {};
}

}  // namespace velmoth
