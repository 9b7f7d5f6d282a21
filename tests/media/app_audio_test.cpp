// Which apps the dock shows as audible, and the mixer over the same sessions: one entry per
// program, the system sounds apart, names, and volume changes that reach exactly the sessions
// of a program.
#include "media/app_audio.hpp"

#include <gtest/gtest.h>

#include "media/feed_wake.hpp"
#include "media/mixer.hpp"
#include "media_fixture.hpp"
#include "platform/standin/desk/control.hpp"

namespace velmoth::test {
namespace {

using namespace std::chrono_literals;
namespace control = platform::desk::control;

// The id of the endpoint that the fixture makes the default output; session() puts its sessions on
// it.
const std::string kOut = "out";
const std::string kPlayer = "C:\\Apps\\Player.exe";

class AppAudioTest : public MediaTest {
 protected:
  AppAudioTest() {
    control::reset();
    audio::add_endpoint({kOut, "Speakers", false, 0.5f, false, false});
    audio::set_default_endpoint(false, 0, kOut);
    set_session_processes({});
  }
  std::uint64_t session(std::uint32_t pid, float peak, float volume = 1.0f, bool system = false) {
    audio::SimAudioSession s;
    s.endpoint = kOut;
    s.pid = pid;
    s.peak = peak;
    s.volume = volume;
    s.system = system;
    return audio::add_audio_session(s);
  }
  // Reads the session, changes the peak and writes the whole record back, so pid, volume and the
  // other fields keep their values. The id must exist, because the optional is dereferenced
  // without a check.
  void set_peak(std::uint64_t id, float peak) {
    auto s = *audio::audio_session(id);
    s.peak = peak;
    audio::set_audio_session(id, s);
  }
  // The pointer is copied into the hook and read when the hook is called, so a test can switch
  // measuring off between passes; the bool must outlive the watcher. With no pointer the watcher
  // measures all the time.
  AppAudioWatcher watcher(bool* measure = nullptr) {
    AppAudioHooks h;
    h.emit = [this](const Json& list) { emitted.push_back(list); };
    h.measure = [measure] { return measure == nullptr || *measure; };
    return AppAudioWatcher(h);
  }
  std::vector<Json> emitted;
  // Passes take their time as an argument, so the tests add to this fixed start instead of
  // sleeping.
  const std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::time_point(1h);
};

// Two processes of one path give one entry with the first session's volume, 0.456 rounded to 0.46,
// and not the 0.9 of the second. The key is the path in lower case; a process whose path cannot be
// read gets a key from its pid and an empty exe. The system session is left out although its peak
// is the highest.
TEST_F(AppAudioTest, OneEntryPerProgramAndNeverTheSystemSounds) {
  const auto a = control::start_program(kPlayer);
  const auto b = control::start_program(kPlayer);
  session(0, 0.5f, 1.0f, /*system=*/true);
  session(a, 0.3f, 0.456f);
  session(b, 0.3f, 0.9f);
  session(4'000'000'000u, 0.2f);  // a process that cannot be read
  auto w = watcher();
  w.pass(t0);
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(dump_json(emitted[0]),
            R"([{"key":"c:\\apps\\player.exe","exe":"C:\\Apps\\Player.exe","volume":0.46,"muted":false},)"
            R"({"key":"pid:4000000000","exe":"","volume":1.0,"muted":false}])");
  EXPECT_EQ(app_audio_json(published_app_audio()), emitted[0]);
}

TEST_F(AppAudioTest, AnAppLeavesTwoSecondsAfterItWentQuiet) {
  const auto id = session(control::start_program(kPlayer), 0.5f);
  auto w = watcher();
  // The returned duration is the wait until the next pass, 250 ms while measuring. The app was
  // last heard in this pass, so its two seconds run from t0: it is still listed at 1999 ms and
  // gone at 2000 ms. The unchanged list at 1999 ms is not sent again.
  EXPECT_EQ(w.pass(t0), 250ms);
  set_peak(id, 0.0f);
  w.pass(t0 + 1999ms);
  EXPECT_EQ(emitted.size(), 1u);
  w.pass(t0 + 2000ms);
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[1], Json::array());
}

TEST_F(AppAudioTest, WhileNotMeasuringTheListIsEmptiedOnceThenQuiet) {
  session(control::start_program(kPlayer), 0.5f);
  bool measure = true;
  auto w = watcher(&measure);
  w.pass(t0);
  measure = false;
  // The first pass without measuring sends the empty list and slows to one pass a second. The pass
  // after it has nothing new to tell, so two lists in all are expected.
  EXPECT_EQ(w.pass(t0 + 250ms), 1000ms);  // a session is active
  w.pass(t0 + 1250ms);
  EXPECT_EQ(emitted, (std::vector<Json>{emitted[0], Json::array()}));
}

TEST_F(AppAudioTest, NothingActiveWaitsForAWake) {
  audio::SimAudioSession s;
  s.endpoint = kOut;
  s.pid = control::start_program(kPlayer);
  s.state = 0;  // inactive
  audio::add_audio_session(s);
  auto w = watcher();
  // No duration means there is no next pass to time: with every session inactive, the watcher has
  // to be woken.
  EXPECT_EQ(w.pass(t0), std::nullopt);
}

TEST_F(AppAudioTest, TheMixerListsProgramsByNameThenTheSystemSounds) {
  const auto a = control::start_program(kPlayer);
  const auto b = control::start_program(kPlayer);
  session(0, 0, 1.0f, true);
  session(a, 0, 0.3f);
  session(b, 0, 0.9f);
  audio::SimAudioSession named;
  named.endpoint = kOut;
  named.pid = control::start_program("C:\\Apps\\zz.exe");
  // The display name wins over the file name and decides the order, so zz.exe comes first as
  // "Aardvark Radio".
  named.display_name = "Aardvark Radio";
  audio::add_audio_session(named);
  audio::SimAudioSession indirect = named;
  indirect.pid = control::start_program("C:\\Apps\\recorder.exe");
  // A name starting with "@" points to a resource and is not fit to show, so the entry falls back
  // to the file name, "Recorder". The session added after it has an unreadable process and appears
  // as "App".
  indirect.display_name = "@%SystemRoot%\\x.dll,-1";
  audio::add_audio_session(indirect);
  session(4'000'000'001u, 0);
  const Json state = mixer_state();
  EXPECT_EQ(state["device"], "Speakers");
  std::vector<std::string> names;
  for (const auto& app : state["apps"]) names.push_back(app["name"]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Aardvark Radio", "App", "Player", "Recorder", "System sounds"}));
  EXPECT_EQ(dump_json(state["apps"][2]["volume"]), "0.3");  // the program's first session
  EXPECT_EQ(state["apps"][4]["key"], "system");
}

TEST_F(AppAudioTest, AVolumeChangeReachesEverySessionOfTheProgramOnly) {
  const auto a = control::start_program(kPlayer);
  const auto b = control::start_program(kPlayer);
  const auto sa = session(a, 0, 0.3f);
  const auto sb = session(b, 0, 0.9f);
  const auto sys = session(0, 0, 1.0f, true);
  const auto other = session(control::start_program("C:\\Apps\\other.exe"), 0, 0.7f);
  (void)mixer_state();  // lists the sessions' processes
  // The program is addressed by its lower-case key. Its sessions at 0.3 and 0.9 both end at 0.5,
  // so the volume is set and not scaled, while the other program and the system sounds keep
  // theirs. The system session has the key "system" instead of a path.
  mixer_volume("c:\\apps\\player.exe", 0.5f, std::nullopt);
  EXPECT_EQ(audio::audio_session(sa)->volume, 0.5f);
  EXPECT_EQ(audio::audio_session(sb)->volume, 0.5f);
  EXPECT_EQ(audio::audio_session(other)->volume, 0.7f);
  EXPECT_EQ(audio::audio_session(sys)->volume, 1.0f);
  mixer_volume("system", 0.2f, std::nullopt);
  EXPECT_EQ(audio::audio_session(sys)->volume, 0.2f);
  EXPECT_EQ(audio::audio_session(sa)->volume, 0.5f);
}

TEST_F(AppAudioTest, MixerVolumeAndMuteRules) {
  struct Case {
    std::optional<float> volume;
    std::optional<bool> muted;
    float volume_after;
    bool muted_after;
  };
  // In the cases that set a volume the session starts muted: 0.4 unmutes it, 0.0 leaves it muted,
  // and 1.5 is limited to 1.0 and unmutes. The mute case starts unmuted at 0.6 and must keep that
  // volume.
  const Case cases[] = {
      {0.4f, std::nullopt, 0.4f, false},
      {0.0f, std::nullopt, 0.0f, true},
      {std::nullopt, true, 0.6f, true},
      {1.5f, std::nullopt, 1.0f, false},
  };
  for (const auto& c : cases) {
    audio::SimAudioSession s;
    s.endpoint = kOut;
    s.pid = control::start_program(kPlayer);
    s.volume = 0.6f;
    s.muted = !c.muted.has_value();  // muted before, unless the case mutes
    const auto id = audio::add_audio_session(s);
    (void)mixer_state();
    mixer_volume("c:\\apps\\player.exe", c.volume, c.muted);
    EXPECT_EQ(audio::audio_session(id)->volume, c.volume_after);
    EXPECT_EQ(audio::audio_session(id)->muted, c.muted_after);
    // Removed so that the next case starts with a single session for the program.
    audio::remove_audio_session(id);
  }
}

TEST_F(AppAudioTest, ThePeakFollowsTheDefaultOutput) {
  audio::set_endpoint_peak(kOut, 0.5f);
  EXPECT_EQ(media_peak(), 0.5f);
  audio::add_endpoint({"headset", "Headset", false, 0.5f, false, false, 0.25f});
  audio::set_default_endpoint(false, 0, "headset");
  EXPECT_EQ(media_peak(), 0.5f);  // the meter is kept until the generation moves
  default_output_generation().fetch_add(1);
  EXPECT_EQ(media_peak(), 0.25f);
  // With no endpoint left, moving the generation drops the kept meter and the peak reads as 0
  // instead of the last value.
  audio::reset_audio();
  default_output_generation().fetch_add(1);
  EXPECT_EQ(media_peak(), 0.0f);
}

TEST_F(AppAudioTest, TheDeviceNotificationWakesTheFeedAndTheWatcher) {
  const auto generation = default_output_generation().load();
  int popup = 0;
  const auto n = make_device_notification([&] { ++popup; });
  (void)take_wake_bits();
  n->on_default_device_changed(platform::DataFlow::render, platform::Role::console, "x");
  // Taking the bits also clears them, so each later expectation holds just what the latest call
  // added. A new default output sets both bits, moves the generation that makes media_peak() look
  // up its meter again, and calls the popup hook once.
  EXPECT_EQ(take_wake_bits(), kWakeOutputs | kWakeDefaultDevice);
  EXPECT_EQ(default_output_generation().load(), generation + 1);
  EXPECT_EQ(popup, 1);
  // A new default microphone sets the default-device bit but not the outputs bit, and an added
  // device does the reverse. Neither calls the popup hook, so its count is still 1 at the end.
  n->on_default_device_changed(platform::DataFlow::capture, platform::Role::communications, "m");
  EXPECT_EQ(take_wake_bits(), kWakeDefaultDevice);
  n->on_device_added("y");
  EXPECT_EQ(take_wake_bits(), kWakeOutputs);
  EXPECT_EQ(popup, 1);
}

}  // namespace
}  // namespace velmoth::test
