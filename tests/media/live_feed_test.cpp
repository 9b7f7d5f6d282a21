// The live feed on a virtual clock: every wait ends at once at its deadline (or at a wake that
// is already there), so a simulated minute runs in no time and the feed's waking is counted.
#include "media/live_feed.hpp"

#include <gtest/gtest.h>

#include "media_fixture.hpp"

namespace velmoth::test {
namespace {

using namespace std::chrono_literals;

// Replaces real waiting by moving a number. A wake that is already pending ends the wait without
// any time passing; without one, the clock jumps straight to the deadline.
class VirtualClock final : public FeedClock {
 public:
  // The start lies after the clock's epoch, so the default hidden_until is already in the past and
  // the vask counts as shown.
  time_point t = time_point(1h);
  time_point now() override { return t; }
  bool park_until(FeedParker& parker, time_point deadline) override {
    if (parker.park_for(0ms)) return true;
    // A deadline that has already passed must not turn the clock back.
    t = std::max(t, deadline);
    return false;
  }
  void pause(std::chrono::milliseconds d) override { t += d; }
};

// count() and payloads() look at the name only, so they cover both outlets.
struct Sent {
  std::string name;
  Json payload;
  bool to_vasks;
};

class LiveFeedTest : public MediaTest {
 protected:
  LiveFeedTest() {
    // No feed thread runs in these tests. The parker is registered so that a wake leaves its token
    // there, and the test then calls pass() itself.
    wake.set_feed_thread(&parker);
    start = clock.t;
  }

  void make() {
    // The sources and outlets read the fixture's fields at each call, so a test can change media,
    // battery or idle between passes. Calling make() again replaces the feed, and the new one
    // remembers nothing it sent before.
    FeedSources src;
    src.media = [this] {
      ++media_reads;
      return media;
    };
    src.battery = [this] { return battery; };
    src.capture = [this] {
      ++capture_reads;
      return Json::array();
    };
    src.capture_notices = [] { return true; };
    src.record_track = [this](const LastTrack& t) { recorded.push_back(t); };
    src.subscribe = [] {};
    FeedOutlets out;
    out.to_all = [this](std::string_view n, const Json& p) { sent.push_back({std::string(n), p, false}); };
    out.to_vasks = [this](std::string_view n, const Json& p) { sent.push_back({std::string(n), p, true}); };
    out.wanted = [this] { return wanted; };
    out.hidden = [this] { return hidden_until > clock.t; };
    out.idle_ms = [this] { return idle; };
    out.log = [](std::string_view) {};
    feed.emplace(wake, parker, clock, src, out);
    feed->start();
  }
  // Passes until the virtual clock reached `span` after the start.
  void run_for(std::chrono::seconds span) {
    while (clock.t < start + span) feed->pass();
  }
  int count(std::string_view name) const {
    return static_cast<int>(std::ranges::count_if(sent, [&](const Sent& s) { return s.name == name; }));
  }
  std::vector<Json> payloads(std::string_view name) const {
    std::vector<Json> out;
    for (const auto& s : sent)
      if (s.name == name) out.push_back(s.payload);
    return out;
  }
  static MediaState state(bool playing, std::string title = "Song") {
    MediaState s;
    s.title = std::move(title);
    s.app = "Player";
    // The id carries a session number after the #, while the source entry has the bare program
    // name.
    s.id = "Player.exe#2";
    s.playing = playing;
    s.sources = {{"Player.exe", "Player", playing}};
    return s;
  }

  FeedWake wake;
  FeedParker parker;
  VirtualClock clock;
  FeedClock::time_point start;
  std::optional<LiveFeed> feed;
  std::optional<MediaState> media;
  std::optional<BatteryState> battery;
  bool wanted = true;
  FeedClock::time_point hidden_until{};
  std::uint32_t idle = 0;
  int media_reads = 0, capture_reads = 0;
  std::vector<LastTrack> recorded;
  std::vector<Sent> sent;
};

TEST_F(LiveFeedTest, WhileTheVaskIsHiddenTheFeedOnlyParks) {
  hidden_until = start + 60s;
  make();
  // A single pass covers the whole hidden minute: it keeps parking until the vask is shown and
  // only then reads its sources.
  feed->pass();
  // One return from the first wait, then one per second of the minute; nothing read meanwhile.
  EXPECT_EQ(feed->wakes(), 61u);
  EXPECT_EQ(media_reads, 1);  // the pass after the vask showed again
  EXPECT_EQ(count("battery"), 1);
}

TEST_F(LiveFeedTest, QuietWhenNothingChanges) {
  // The battery deadline falls at 0, 10, 20, 30, 40, 50 and 60 s, which makes seven returns. The
  // deadlines of 20, 30 and 60 s coincide with some of these and add none.
  media = state(false);
  make();
  run_for(60s);
  // Deadlines: media every 20 s, sound every 30 s, capture every 60 s, battery every 10 s.
  EXPECT_EQ(feed->wakes(), 7u);
  EXPECT_EQ(count("media"), 1);
  EXPECT_EQ(count("battery"), 1);
  EXPECT_EQ(payloads("battery").front(), nullptr);  // no battery: one null, then none
  EXPECT_EQ(count("capture"), 1);
  EXPECT_EQ(count("sound"), 0);  // no devices: the reading equals the start values
}

TEST_F(LiveFeedTest, PlayingIsResentEveryFiveSecondsOnlyWhileTheUserIsActive) {
  // An active user gets a send at 0, 5, and so on up to 60 s, which is 13. At 120000 ms idle the
  // resend timer is off and only the 20 s media reads send, at 0, 20, 40 and 60 s, which is 4.
  const std::pair<std::uint32_t, int> cases[] = {{0, 13}, {120'000, 4}};
  for (auto [idle_ms, sends] : cases) {
    sent.clear();
    // The clock has moved on by a minute in the case before, and run_for() counts from start.
    start = clock.t;
    idle = idle_ms;
    media = state(true);
    make();
    run_for(60s);
    EXPECT_EQ(count("media"), sends) << idle_ms;
  }
}

TEST_F(LiveFeedTest, NothingPlayingAtStartSendsNoMedia) {
  make();
  run_for(30s);
  EXPECT_EQ(count("media"), 0);
  media = state(false);
  wake.wake(kWakeMedia);
  feed->pass();
  // A null is sent only when a state was sent earlier and has now gone. The battery differs: its
  // first null is sent even at the start.
  media.reset();
  wake.wake(kWakeMediaSessions);
  feed->pass();
  EXPECT_EQ(payloads("media"), (std::vector<Json>{media_state_json(state(false)), nullptr}));
}

TEST_F(LiveFeedTest, ABurstOfSessionEventsIsOneReadAHundredMillisecondsLater) {
  media = state(false);
  make();
  feed->pass();
  const int reads = media_reads;
  const auto before = clock.t;
  for (int i = 0; i < 10; ++i) wake.wake(kWakeMedia);
  feed->pass();
  EXPECT_EQ(media_reads, reads + 1);
  // The pending wake ends the park at once, so the whole 100 ms is the feed's pause to gather
  // further events before it reads. All ten wakes set the same bit and are taken together.
  EXPECT_EQ(clock.t - before, 100ms);
  EXPECT_EQ(count("media"), 1);  // the same paused state is not sent again
}

TEST_F(LiveFeedTest, OnlyComparedFieldsMakeANewMediaEvent) {
  media = state(false);
  make();
  feed->pass();
  // Changes to shuffle, repeat and position alone are not news, even though the session reported
  // an event. A change of next is, as it decides which controls the player offers.
  media->shuffle = true;
  media->repeat = "list";
  media->position = 30;
  wake.wake(kWakeMedia);
  feed->pass();
  EXPECT_EQ(count("media"), 1);
  media->next = false;
  wake.wake(kWakeMedia);
  feed->pass();
  EXPECT_EQ(count("media"), 2);
}

TEST_F(LiveFeedTest, ATitledStateRecordsTheTrackWithoutItsSessionNumber) {
  media = state(true, "Evening Tide");
  make();
  feed->pass();
  ASSERT_EQ(recorded.size(), 1u);
  // The #2 is cut from the id, so the stored track names the program and not one of its sessions.
  EXPECT_EQ(recorded[0], (LastTrack{"Evening Tide", "", "Player", "Player.exe"}));
}

TEST_F(LiveFeedTest, MediaAndCaptureAreNotReadWhileUnwanted) {
  wanted = false;
  media = state(true);
  make();
  run_for(60s);
  EXPECT_EQ(media_reads, 0);
  EXPECT_EQ(capture_reads, 0);
  // Only media and capture depend on being wanted; the battery is still read and sent.
  EXPECT_EQ(count("battery"), 1);
}

TEST_F(LiveFeedTest, PowerAndDeviceNoticesAreServedAtOnce) {
  audio::reset_audio(true);
  battery = BatteryState{80, true};
  make();
  feed->pass();
  ASSERT_EQ(count("sound"), 1);
  EXPECT_EQ(payloads("sound")[0]["device"], "Speakers (Realtek Audio)");

  const auto before = clock.t;
  battery = BatteryState{80, false};  // unplugged
  wake.wake(kWakePower);
  feed->pass();
  EXPECT_EQ(payloads("battery").back(), battery_json(battery));
  // Under a second means the power bit led to the read, as the battery's own deadline would be up
  // to 10 s away.
  EXPECT_LT(clock.t - before, 1s);

  // Another program changes the volume: the endpoint's callback wakes the feed.
  audio::set_endpoint_volume("{0.0.0.00000000}.{speakers}", 0.25f);
  feed->pass();
  EXPECT_EQ(dump_json(payloads("sound").back()["volume"]), "0.25");

  // A headset becomes the default output.
  audio::add_endpoint({"headset", "Headset", false, 0.75f, false, false});
  audio::set_default_endpoint(false, 0, "headset");
  // Both bits are taken in one pass, which has to send the list of outputs as well as the sound of
  // the new default device.
  wake.wake(kWakeOutputs | kWakeDefaultDevice);
  feed->pass();
  EXPECT_EQ(count("outputs"), 1);
  EXPECT_EQ(payloads("sound").back()["device"], "Headset");
  EXPECT_EQ(audio::volume_callbacks("headset"), 1u);
  // The volume callback has to move along with the default device. If one stayed on the old
  // device, its volume changes would go on waking the feed.
  EXPECT_EQ(audio::volume_callbacks("{0.0.0.00000000}.{speakers}"), 0u);
}

TEST_F(LiveFeedTest, AnUnreadableOutputRaisesTheAudioNotice) {
  audio::reset_audio(true);
  std::vector<bool> notices;
  // Built by hand because make() sets no audio notice. The outlets and sources left unset here are
  // ones the feed must be able to run without.
  FeedSources src;
  src.media = [] { return std::optional<MediaState>(); };
  src.battery = [] { return std::optional<BatteryState>(); };
  src.subscribe = [] {};
  FeedOutlets o;
  o.audio_notice = [&](bool raise) { notices.push_back(raise); };
  o.idle_ms = [] { return 0u; };
  o.log = [](std::string_view) {};
  feed.emplace(wake, parker, clock, src, o);
  feed->start();
  feed->pass();
  audio::fail_endpoint_volume("{0.0.0.00000000}.{speakers}", true);
  // The failure itself signals nothing, so the wake is needed to have the volume read now and not
  // at the next sound deadline.
  wake.wake(kWakeVolume);
  feed->pass();
  audio::fail_endpoint_volume("{0.0.0.00000000}.{speakers}", false);
  wake.wake(kWakeVolume);
  feed->pass();
  // The first false comes from the first good reading, before anything was raised; after that the
  // failure raises the notice and the recovery clears it.
  EXPECT_EQ(notices, (std::vector<bool>{false, true, false}));
}

}  // namespace
}  // namespace velmoth::test
