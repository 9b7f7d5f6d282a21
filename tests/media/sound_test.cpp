// The sound and battery commands against the simulated endpoints and power status.
#include "media/sound.hpp"

#include <gtest/gtest.h>

#include "media/media_commands.hpp"
#include "media_fixture.hpp"
#include "support/command_fixture.hpp"

namespace velmoth::test {
namespace {

// Sets up simulated endpoints and power status, runs the sound and battery commands, and compares
// the JSON answers or the endpoints' own state afterwards. The endpoints live outside the fixture,
// which therefore clears them at both ends of a test. These names identify the endpoints in the
// simulation, while the answers carry the display name.
const std::string kSpeaker = "spk", kMic = "mic", kHeadset = "headset";

class SoundTest : public CommandTest {
 protected:
  SoundTest() {
    audio::reset_audio();
    platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED);
    // The hooks stay empty because no test here raises a window.
    change_handlers([](CommandHandlers& h) { install_media_commands(h, {}); });
  }
  ~SoundTest() override { audio::reset_audio(); }
  // Adding an endpoint does not make it the default one; the commands work on defaults, so both
  // calls are needed.
  void speaker(float volume, bool muted) {
    audio::add_endpoint({kSpeaker, "Speakers", false, volume, muted, false});
    audio::set_default_endpoint(false, 0, kSpeaker);
  }
  // Windows keeps a default microphone per role, here 0 for general use and 2 for communications.
  // With same set, both roles point at kMic and the headset is present without being a default.
  void mics(bool mic_muted, bool headset_muted, bool same = false) {
    audio::add_endpoint({kMic, "Mic", true, 1.0f, mic_muted, false});
    audio::add_endpoint({kHeadset, "Headset", true, 1.0f, headset_muted, false});
    audio::set_default_endpoint(true, 0, kMic);
    audio::set_default_endpoint(true, 2, same ? kMic : kHeadset);
  }
};

TEST_F(SoundTest, StateReadsTheOutputAndTheMicrophones) {
  speaker(0.55f, false);
  mics(true, false);
  EXPECT_EQ(dump_json(json_of(call("sound_state"))),
            R"({"volume":0.55,"muted":false,"device":"Speakers","mic_muted":false})");
  // One live microphone was enough for false; with the second muted as well the answer turns true.
  audio::set_endpoint_mute(kHeadset, true);
  EXPECT_EQ(json_of(call("sound_state"))["mic_muted"], true);
}

TEST_F(SoundTest, NoDevicesGiveTheDefaults) {
  // No microphone gives null, which the card can tell apart from a microphone that is not muted.
  EXPECT_EQ(dump_json(json_of(call("sound_state"))),
            R"({"volume":0.0,"muted":false,"device":"","mic_muted":null})");
  EXPECT_EQ(json_of(call("toggle_mute", {{"mic", true}})), nullptr);
  EXPECT_EQ(json_of(call("toggle_mute", {{"mic", false}})), nullptr);
  audio::fail_device_enumerator(true);
  EXPECT_EQ(json_of(call("sound_state"))["device"], "");
}

TEST_F(SoundTest, SetVolumeClampsAndUnmutesOnlyAboveZero) {
  struct Case {
    double v;
    bool muted_before;
    float volume;
    bool muted_after;
  };
  // Raising the volume lifts the mute, so 1.7 ends at 1.0 and audible, while -0.3 and 0 end at 0
  // and stay muted. The expected volumes are exact as floats, so they can be compared for
  // equality.
  const Case cases[] = {
      {1.7, true, 1.0f, false}, {-0.3, true, 0.0f, true}, {0, true, 0.0f, true}, {0.25, false, 0.25f, false}};
  for (const auto& c : cases) {
    audio::reset_audio();
    speaker(0.5f, c.muted_before);
    EXPECT_EQ(json_of(call("set_volume", {{"v", c.v}})), nullptr);
    EXPECT_EQ(audio::endpoint(kSpeaker)->volume, c.volume) << c.v;
    EXPECT_EQ(audio::endpoint(kSpeaker)->muted, c.muted_after) << c.v;
  }
  EXPECT_NE(error_of(call("set_volume", {{"v", "loud"}})).find("v"), std::string::npos);
}

TEST_F(SoundTest, TheMicrophonesToggleTogether) {
  speaker(0.5f, false);
  // They start unequal, which counts as not muted: the first toggle mutes both and the second
  // frees both. Flipping each on its own would only swap them.
  mics(true, false);
  call("toggle_mute", {{"mic", true}});
  EXPECT_TRUE(audio::endpoint(kMic)->muted);
  EXPECT_TRUE(audio::endpoint(kHeadset)->muted);
  call("toggle_mute", {{"mic", true}});
  EXPECT_FALSE(audio::endpoint(kMic)->muted);
  EXPECT_FALSE(audio::endpoint(kHeadset)->muted);
  EXPECT_FALSE(audio::endpoint(kSpeaker)->muted);
  call("toggle_mute", {{"mic", false}});
  EXPECT_TRUE(audio::endpoint(kSpeaker)->muted);
}

TEST_F(SoundTest, OneMicrophoneForBothRolesCountsOnce) {
  mics(true, false, /*same=*/true);
  // No speaker is set up here, so the one endpoint counted is the microphone that holds both
  // roles.
  EXPECT_EQ(default_output_endpoints().size(), 1u);
  EXPECT_EQ(json_of(call("sound_state"))["mic_muted"], true);  // the headset is no default
}

TEST_F(SoundTest, BatteryFollowsThePowerStatus) {
  struct Case {
    std::optional<int> percent;
    bool mains;
    bool fails;
    const char* json;
  };
  // The value 255 has to be recognised before the limit of 100 is applied, or it would read as a
  // full battery the way 150 does. Charging follows mains power, even at 100 percent.
  const Case cases[] = {
      {std::nullopt, true, false, "null"},
      {100, true, false, R"({"percent":100,"charging":true})"},
      {15, false, false, R"({"percent":15,"charging":false})"},
      {255, false, false, "null"},  // no estimate
      {150, true, false, R"({"percent":100,"charging":true})"},
      {50, true, true, "null"},
  };
  for (const auto& c : cases) {
    audio::set_power(c.percent, c.mains);
    audio::fail_power_status(c.fails);
    EXPECT_EQ(dump_json(json_of(call("battery"))), c.json);
  }
}

}  // namespace
}  // namespace velmoth::test
