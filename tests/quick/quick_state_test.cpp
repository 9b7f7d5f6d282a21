// The quick-settings state and the radio switch on the simulated machine: what each tile reads
// for the network and radios the machine has, which radio a switch reaches, and the answers of
// refused, failing and hung radio steps.
#include "quick/quick_state.hpp"

#include <gtest/gtest.h>

#include "platform/registry.hpp"
#include "quick_fixture.hpp"

namespace velmoth::test {
namespace {

using platform::RadioAccessStatus;
using platform::RadioKind;
using platform::RadioState;

class QuickStateTest : public QuickTest {
 protected:
  // The order is relied on: Wi-Fi is entry 0 and Bluetooth entry 1 of radio_list(), and tests
  // below change them by those indexes.
  static void wifi_and_bt(RadioState wifi = RadioState::on, RadioState bt = RadioState::on) {
    radios::add_radio(radio("Wi-Fi", RadioKind::wifi, wifi));
    radios::add_radio(radio("Bluetooth", RadioKind::bluetooth, bt));
  }
  // The endpoint is added before it is named as the default, because the default is given by its
  // id.
  static void speakers() {
    audio::add_endpoint(output("{spk}", "Speakers"));
    audio::set_default_endpoint(false, 0, "{spk}");
  }
  static void cable() { radios::set_internet_profile(profile("Ethernet")); }
};

TEST_F(QuickStateTest, WifiOnAndACableAnswersTheExactState) {
  wifi_and_bt();
  cable();
  speakers();
  const Reply r = call("quick_state");
  // Comparing the whole text also fixes the order of the keys and requires that bars is written as
  // null for a cable, not left out.
  EXPECT_EQ(
      dump_json(json_of(r)),
      R"({"wifi":true,"wifi_text":"Using Ethernet","bt":true,"net":{"name":"Ethernet","wifi":false,"bars":null},"light":true,"sound":"Speakers"})");
}

TEST_F(QuickStateTest, TheWifiLineFollowsTheRadioAndTheConnection) {
  struct Case {
    const char* what;
    bool wifi_radio;
    std::optional<radios::SimProfile> profile;
    Json wifi;
    const char* text;
    Json net;
  };
  // The failure cases are copies of this profile with one read made to fail, so a difference in
  // the answer comes from that read alone. The profile name and the SSID differ on purpose, to
  // show which of the two ended up in wifi_text.
  radios::SimProfile home = profile("Home profile", true, "Home", 3);
  radios::SimProfile no_ssid = home;
  no_ssid.fail_ssid = true;
  radios::SimProfile no_bars = home;
  no_bars.fail_bars = true;
  radios::SimProfile no_name = profile("x");
  no_name.fail_name = true;
  // With the SSID unreadable the text falls back to the profile name, while net keeps its bars.
  // Unreadable bars cost just the bars. An unreadable profile name drops the connection
  // altogether: net is null and the text is the same as when offline.
  const Case cases[] = {
      {"no adapter, online by cable",
       false,
       profile("Ethernet"),
       nullptr,
       "Off",
       {{"name", "Ethernet"}, {"wifi", false}, {"bars", nullptr}}},
      {"connected over Wi-Fi", true, home, true, "Home", {{"name", "Home"}, {"wifi", true}, {"bars", 3}}},
      {"offline", true, std::nullopt, true, "Not connected", nullptr},
      {"SSID unreadable",
       true,
       no_ssid,
       true,
       "Home profile",
       {{"name", "Home profile"}, {"wifi", true}, {"bars", 3}}},
      {"bars unreadable", true, no_bars, true, "Home", {{"name", "Home"}, {"wifi", true}, {"bars", nullptr}}},
      {"profile name unreadable", true, no_name, true, "Not connected", nullptr},
  };
  // The radios are reset for each case, otherwise the Wi-Fi radio of an earlier case would still
  // be there. The first case has no radio and expects null for wifi, not false, although its text
  // is "Off".
  for (const auto& c : cases) {
    radios::reset_radios();
    if (c.wifi_radio) radios::add_radio(radio("Wi-Fi", RadioKind::wifi));
    radios::set_internet_profile(c.profile);
    const Json j = json_of(call("quick_state"));
    EXPECT_EQ(j["wifi"], c.wifi) << c.what;
    EXPECT_EQ(j["wifi_text"], c.text) << c.what;
    EXPECT_EQ(j["net"], c.net) << c.what;
    // No case adds a Bluetooth radio or an audio endpoint, so both must read null, which keeps
    // "not there" apart from "switched off".
    EXPECT_EQ(j["bt"], nullptr) << c.what;
    EXPECT_EQ(j["sound"], nullptr) << c.what;
  }
}

TEST_F(QuickStateTest, TheThemeReadsLightUnlessAppsUseTheDarkOne) {
  // A missing value counts as light: nullopt gives true, 0 gives false and 1 gives true.
  const std::pair<std::optional<std::uint32_t>, bool> cases[] = {{std::nullopt, true}, {0, false}, {1, true}};
  for (const auto& [value, light] : cases) {
    platform::Hkey key = 0;
    ASSERT_EQ(platform::reg_create_key(platform::kHKEY_CURRENT_USER,
                                       "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                       platform::kKEY_ALL_ACCESS, &key),
              0);
    // The key exists in both branches; what differs is whether the value does. Deleting it matters
    // because an earlier case may have left one behind.
    if (value) {
      const auto bytes = platform::reg_dword_bytes(*value);
      platform::reg_set_value(key, "AppsUseLightTheme", platform::kREG_DWORD, bytes.data(), 4);
    } else {
      platform::reg_delete_value(key, "AppsUseLightTheme");
    }
    platform::reg_close_key(key);
    EXPECT_EQ(json_of(call("quick_state"))["light"], light);
  }
}

TEST_F(QuickStateTest, OnlyTheFirstRadioOfTheKindIsReadAndSwitched) {
  radios::add_radio(radio("Wi-Fi", RadioKind::wifi));
  radios::add_radio(radio("BT one", RadioKind::bluetooth, RadioState::on));
  radios::add_radio(radio("BT two", RadioKind::bluetooth, RadioState::on));
  // The reply to a switch is the state read after it, so bt is already false here. It comes from
  // the first Bluetooth radio, since the second one is still on.
  const Json j = json_of(call("quick_radio", {{"kind", "bt"}, {"on", false}}));
  EXPECT_EQ(j["bt"], false);
  const auto list = radios::radio_list();
  EXPECT_EQ(list[1].state, RadioState::off);
  EXPECT_EQ(list[2].state, RadioState::on);
  EXPECT_EQ(list[0].state, RadioState::on);
}

TEST_F(QuickStateTest, EveryKindWordButExactlyBtSwitchesWifi) {
  // The comparison is case-sensitive and has no error for an unknown word: "BT", "Bt" and the
  // empty string all end up at the Wi-Fi radio and leave Bluetooth on.
  for (const char* kind : {"wifi", "", "BT", "Bt"}) {
    // Both radios must be on again before the next word, or the switch of the previous round would
    // make the check pass by itself.
    radios::reset_radios();
    wifi_and_bt();
    const Json j = json_of(call("quick_radio", {{"kind", kind}, {"on", false}}));
    EXPECT_EQ(j["wifi"], false) << kind;
    EXPECT_EQ(j["wifi_text"], "Off") << kind;
    EXPECT_EQ(j["bt"], true) << kind;
  }
}

TEST_F(QuickStateTest, RefusalsAndFailuresAnswerTheirTexts) {
  // The arrange step runs after the two radios are added, so it can remove or change one of them;
  // error is the exact text of the reply.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* error;
  };
  // A failing call answers with the system's message for its code, a refusal with a text of the
  // command's own. A listing that fails cannot be told from a machine without the radio: both say
  // "no radio".
  const Case cases[] = {
      {"access denied", [] { radios::set_radio_access(RadioAccessStatus::denied_by_user); },
       "radio access denied"},
      {"access request fails",
       [] { radios::set_radio_access(RadioAccessStatus::allowed, platform::kHRESULT_ACCESS_DENIED); },
       "Access is denied."},
      {"no radio of the kind", [] { radios::remove_radio(RadioKind::bluetooth); }, "no radio"},
      {"the listing fails", [] { radios::fail_radio_list(true); }, "no radio"},
      {"the switch is refused",
       [] {
         // radio_list() hands out values, so the changed entry has to be written back with
         // set_radio. Index 1 is the Bluetooth radio that wifi_and_bt() added second. The number
         // in the expected text is the status of the refusal.
         auto r = radios::radio_list()[1];
         r.set_answer = RadioAccessStatus::denied_by_system;
         radios::set_radio(1, r);
       },
       "radio refused (3)"},
      {"the switch fails",
       [] {
         auto r = radios::radio_list()[1];
         r.set_fails = platform::kE_FAIL;
         radios::set_radio(1, r);
       },
       "Unspecified error"},
  };
  for (const auto& c : cases) {
    radios::reset_radios();
    wifi_and_bt();
    c.arrange();
    EXPECT_EQ(error_of(call("quick_radio", {{"kind", "bt"}, {"on", false}})), c.error) << c.what;
  }
}

TEST_F(QuickStateTest, AHungRadioStepAnswersAtItsBoundAndTheJobsBehindItRun) {
  // Short enough to keep the test quick; the steps below hang and would otherwise be waited for up
  // to the normal bound.
  set_radio_step_bound(std::chrono::milliseconds(300));
  wifi_and_bt();
  speakers();
  auto wifi = radios::radio_list()[0];
  wifi.hang = true;
  radios::set_radio(0, wifi);
  Caught radio, outputs;
  // Both requests are handed over before either reply is awaited, so the outputs request is behind
  // the hung radio step. Its reply, with the one speaker, shows that the step gave up its place
  // once the bound had passed.
  dispatcher->handle_invoke(request("quick_radio", {{"kind", "wifi"}, {"on", false}}, radio));
  dispatcher->handle_invoke(request("quick_outputs", Json::object(), outputs));
  EXPECT_EQ(error_of(radio.wait()), "This operation returned because the timeout period expired.");
  EXPECT_EQ(json_of(outputs.wait()).size(), 1u);

  // A hung access request and a hung listing are bounded the same way.
  radios::set_radio_access(RadioAccessStatus::allowed, platform::kS_OK, true);
  EXPECT_EQ(error_of(call("quick_radio", {{"kind", "bt"}, {"on", false}})),
            "This operation returned because the timeout period expired.");
  radios::set_radio_access(RadioAccessStatus::allowed);
  radios::hang_radio_list(true);
  // The state has no error for a hung listing: it still answers, with wifi null as if there were
  // no radio.
  EXPECT_EQ(json_of(call("quick_state"))["wifi"], nullptr);
  // The fixture does not reset the bound, so it is raised again here for the tests that follow in
  // the same process.
  set_radio_step_bound(std::chrono::seconds(10));
}

TEST_F(QuickStateTest, ArgumentsOfTheWrongTypeAreRefusedAtTheEntry) {
  wifi_and_bt();
  // The first call has a string where a boolean belongs, the second lacks kind. The exact message
  // is left open; the text compared with is what error_of gives for a reply that is no error.
  EXPECT_NE(error_of(call("quick_radio", {{"kind", "bt"}, {"on", "no"}})), "<not an error>");
  EXPECT_NE(error_of(call("quick_radio", {{"on", true}})), "<not an error>");
  // Shows that the refusal came before any radio was touched, not after a switch.
  EXPECT_EQ(radios::radio_switches(), 0u);
}

}  // namespace
}  // namespace velmoth::test
