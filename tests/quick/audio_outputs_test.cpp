// The sound outputs on the simulated machine: the list and its kind words, the default switch
// for all three roles with its partial failures, the missing PolicyConfig class, stepping to the
// next output and an output's own volume.
#include "quick/audio_outputs.hpp"

#include <gtest/gtest.h>

#include "quick_fixture.hpp"

namespace velmoth::test {
namespace {

// Runs the sound output commands against simulated endpoints and compares both their answers and
// the state the endpoints are left in. Most tests begin with four_outputs(), send a command
// through call(), then read the default of each role back with defaults() or look at the endpoint
// itself. The policy_available() flag outlives a test, so it is raised before the test body and
// again before the base teardown.
class AudioOutputsTest : public QuickTest {
 protected:
  void SetUp() override {
    QuickTest::SetUp();
    policy_available().store(true);
  }
  void TearDown() override {
    policy_available().store(true);
    QuickTest::TearDown();
  }
  // Three active outputs and an unplugged one; the first is the default.
  static void four_outputs() {
    audio::add_endpoint(output("{a}", "Speakers (Realtek)", 1, 0.25f));
    audio::add_endpoint(output("{b}", "Headset (BT)", 5, 0.3f, true));
    auto dock = output("{c}", "Dock", 2, 0.5f);
    audio::add_endpoint(dock);
    auto gone = output("{d}", "Monitor", 9);
    gone.state = platform::kDEVICE_STATE_UNPLUGGED;
    audio::add_endpoint(gone);
    // Role 1 is not set here, so a later {a} in all three places of defaults() means the switch
    // wrote that role too.
    for (int role : {0, 2}) audio::set_default_endpoint(false, role, "{a}");
  }
  static std::vector<std::string> defaults() {
    return {audio::default_endpoint(false, 0), audio::default_endpoint(false, 1),
            audio::default_endpoint(false, 2)};
  }
};

TEST_F(AudioOutputsTest, TheListHoldsTheActiveOutputsWithTheirKindsAndTheCurrentMark) {
  four_outputs();
  const Json list = json_of(call("quick_outputs"));
  // The whole text is compared, so the order of outputs and keys counts, and {d} must be absent. A
  // level of 0.3f has to read 0.3, although the float widened to a double is about 0.30000001.
  EXPECT_EQ(
      dump_json(list),
      R"J([{"id":"{a}","name":"Speakers (Realtek)","current":true,"kind":"speakers","volume":0.25,"muted":false},)J"
      R"J({"id":"{b}","name":"Headset (BT)","current":false,"kind":"headset","volume":0.3,"muted":true},)J"
      R"J({"id":"{c}","name":"Dock","current":false,"kind":"speakers","volume":0.5,"muted":false}])J");
}

TEST_F(AudioOutputsTest, EveryFormFactorHasItsKindWord) {
  const std::pair<std::optional<std::uint32_t>, const char*> cases[] = {
      {0, "network"}, {1, "speakers"}, {2, "speakers"}, {3, "headphones"},
      {4, "unknown"}, {5, "headset"},  {6, "headset"},  {7, "digital"},
      {8, "digital"}, {9, "display"},  {10, "unknown"}, {std::nullopt, "unknown"}};
  for (const auto& [form, word] : cases) {
    // Without the reset the outputs would pile up, and index 0 would not have to be the one just
    // added.
    audio::reset_audio();
    audio::add_endpoint(output("{x}", "X", form));
    EXPECT_EQ(json_of(call("quick_outputs"))[0]["kind"], word)
        << (form ? std::to_string(*form) : "other type");
  }
}

TEST_F(AudioOutputsTest, ListingFailsAsUnreadableAndAnEmptyMachineListsNothing) {
  // No outputs is a normal answer, an empty array; only an enumerator that fails turns the listing
  // into an error.
  EXPECT_EQ(json_of(call("quick_outputs")), Json::array());
  audio::fail_device_enumerator(true);
  EXPECT_EQ(error_of(call("quick_outputs")), "outputs unreadable");
}

TEST_F(AudioOutputsTest, NextFromTheLastMakesTheFirstTheDefaultForAllThreeRoles) {
  four_outputs();
  // The steps go {a} to {b}, {b} to {c}, then past the unplugged {d} round to {a}.
  EXPECT_EQ(json_of(call("quick_sound_next"))["sound"], "Headset (BT)");
  EXPECT_EQ(json_of(call("quick_sound_next"))["sound"], "Dock");
  const Json state = json_of(call("quick_sound_next"));  // "{d}" is unplugged: back to the first
  EXPECT_EQ(state["sound"], "Speakers (Realtek)");
  EXPECT_EQ(defaults(), (std::vector<std::string>{"{a}", "{a}", "{a}"}));
}

TEST_F(AudioOutputsTest, NextWithoutAReadableDefaultTakesTheFirstAndOneOutputHasNoOther) {
  four_outputs();
  // Role 2 still holds {a}. Had the step started from there, the answer would be Headset (BT), so
  // role 0 decides what is current.
  audio::set_default_endpoint(false, 0, "");
  EXPECT_EQ(json_of(call("quick_sound_next"))["sound"], "Speakers (Realtek)");
  audio::reset_audio();
  audio::add_endpoint(output("{a}", "Only"));
  EXPECT_EQ(error_of(call("quick_sound_next")), "no other output");
}

TEST_F(AudioOutputsTest, AFailureAtRoleOneLeavesRoleZeroSwitched) {
  four_outputs();
  audio::fail_policy_role(1);
  // The roles are switched in order and the first failure ends the work with no rollback: role 0
  // already has {c}, role 2 still has {a}.
  EXPECT_EQ(error_of(call("quick_sound_set", {{"id", "{c}"}})), "IPolicyConfig failed");
  EXPECT_EQ(audio::default_endpoint(false, 0), "{c}");
  EXPECT_EQ(audio::default_endpoint(false, 2), "{a}");
}

TEST_F(AudioOutputsTest, OnlyAnActiveOutputCanBeChosen) {
  four_outputs();
  // {A} differs from an active id only in case, so ids are compared exactly.
  for (const char* id : {"{d}", "{A}", "", "{mic}"})
    EXPECT_EQ(error_of(call("quick_sound_set", {{"id", id}})), "not an active output") << id;
  // The id is checked before a policy object is made, so the refusals above made none.
  EXPECT_EQ(audio::policy_configs_made(), 0u);
  EXPECT_EQ(json_of(call("quick_sound_set", {{"id", "{b}"}}))["sound"], "Headset (BT)");
  EXPECT_EQ(defaults(), (std::vector<std::string>{"{b}", "{b}", "{b}"}));
}

TEST_F(AudioOutputsTest, AMissingClassIsLoggedOnceAndEverySwitchThenFailsWithoutTrying) {
  four_outputs();
  audio::policy_config_missing(true);
  // This has to run while the class is missing: what it finds is kept, and the class coming back
  // on the next line changes nothing for the later switches.
  output_switch_worker();
  audio::policy_config_missing(false);
  EXPECT_EQ(
      logged(),
      (std::vector<std::string>{"output switch: IPolicyConfig missing, the switch opens Sound settings"}));
  EXPECT_EQ(error_of(call("quick_sound_next")), "IPolicyConfig failed");
  EXPECT_EQ(error_of(call("quick_sound_set", {{"id", "{b}"}})), "IPolicyConfig failed");
  EXPECT_EQ(audio::policy_configs_made(), 0u);
  EXPECT_EQ(audio::default_endpoint(false, 0), "{a}");
}

TEST_F(AudioOutputsTest, AnOutputsVolumeIsClampedAndALevelAboveZeroUnmutes) {
  four_outputs();
  struct Case {
    float v;
    bool muted_before;
    float level;
    bool muted_after;
  };
  // 1.7 is cut to 1.0 and -0.2 is raised to 0.0. The second case stays muted because a level of
  // zero does not unmute, while 0.5 does.
  const Case cases[] = {{1.7f, false, 1.0f, false}, {-0.2f, true, 0.0f, true}, {0.5f, true, 0.5f, false}};
  for (const auto& c : cases) {
    audio::set_endpoint_mute("{b}", c.muted_before);
    EXPECT_EQ(json_of(call("quick_output_volume", {{"id", "{b}"}, {"v", c.v}})), true) << c.v;
    EXPECT_EQ(audio::endpoint("{b}")->volume, c.level) << c.v;
    EXPECT_EQ(audio::endpoint("{b}")->muted, c.muted_after) << c.v;
  }
  audio::add_endpoint([] {
    auto mic = output("{mic}", "Mic");
    mic.capture = true;
    return mic;
  }());
  // An unplugged output, a capture device and an unknown id all answer false, not an error.
  for (const char* id : {"{d}", "{mic}", "{nothing}"})
    EXPECT_EQ(json_of(call("quick_output_volume", {{"id", id}, {"v", 0.7}})), false) << id;
  // {d} keeps its 0.5 rather than the 0.7 asked for, so a refused call writes nothing.
  EXPECT_EQ(audio::endpoint("{d}")->volume, 0.5f);
}

}  // namespace
}  // namespace velmoth::test
