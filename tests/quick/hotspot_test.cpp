// The mobile hotspot on the simulated machine: the capability words, reading and switching, the
// error words of a refused or failed switch, and a hung start that answers at its bound while the
// audio jobs queued behind it still run.
#include "quick/hotspot.hpp"

#include <gtest/gtest.h>

#include "platform/standin/desk/tethering_control.hpp"
#include "platform/wifi.hpp"
#include "quick_fixture.hpp"

namespace velmoth::test {
namespace {

namespace tether = platform::desk::tethering;
using platform::TetheringCapability;
using platform::TetheringOperationalState;

// Switches a simulated hotspot through hotspot_set and hotspot_state and checks the five answer
// fields: capability, state, clients, maximum and error. A test shapes the machine through with(),
// sends a command, and may look at the simulated hotspot again to see whether anything was really
// switched. The fixture supplies an internet profile, since without one the capability is offline
// whatever the hotspot says.
class HotspotTest : public QuickTest {
 protected:
  void SetUp() override {
    QuickTest::SetUp();
    tether::reset_hotspot();
    radios::set_internet_profile(profile("Ethernet"));
  }
  void TearDown() override {
    // One test lowers the bound to 300 ms; it outlives the fixture, so it is put back here for the
    // tests that follow.
    set_hotspot_bound(std::chrono::seconds(30));
    tether::reset_hotspot();
    QuickTest::TearDown();
  }
  // Works on a copy and stores it back whole, so fields the change does not touch keep their
  // values.
  static void with(const std::function<void(tether::SimHotspot&)>& change) {
    auto h = tether::hotspot();
    change(h);
    tether::set_hotspot(h);
  }
  Json state() { return json_of(call("hotspot_state")); }
  Json set(bool on) { return json_of(call("hotspot_set", {{"on", on}})); }
};

TEST_F(HotspotTest, TheCapabilityDecidesWhetherThereIsAnythingToSwitch) {
  struct Case {
    std::optional<TetheringCapability> cap;
    const char* word;
  };
  for (const Case c : {Case{TetheringCapability::disabled_by_group_policy, "policy"},
                       Case{TetheringCapability::disabled_by_operator, "policy"},
                       Case{TetheringCapability::disabled_by_sku, "policy"},
                       Case{TetheringCapability::disabled_by_hardware_limitation, "hardware"},
                       Case{TetheringCapability::disabled_by_system_capability, "hardware"},
                       Case{TetheringCapability::disabled_by_required_app_not_installed, "other"},
                       Case{std::nullopt, "other"}}) {
    with([&](auto& h) {
      h.capability = c.cap;
      // The three clients must not show up: with no usable capability the answer has 0 clients and
      // a maximum of 0.
      h.clients = 3;
    });
    const Json want = {{"cap", c.word}, {"state", "off"}, {"clients", 0}, {"max", 0}, {"err", nullptr}};
    EXPECT_EQ(state(), want) << c.word;
    // Asking to switch on gives the same answer as reading, with no error word, because nothing is
    // tried.
    EXPECT_EQ(set(true), want) << c.word;
  }
  // Not only the answers say off: the simulated hotspot itself was never started.
  EXPECT_EQ(tether::hotspot().state, TetheringOperationalState::off);
}

TEST_F(HotspotTest, OfflineNothingIsSwitched) {
  radios::set_internet_profile(std::nullopt);
  const Json want = {{"cap", "offline"}, {"state", "off"}, {"clients", 0}, {"max", 0}, {"err", nullptr}};
  EXPECT_EQ(state(), want);
  EXPECT_EQ(set(true), want);
  EXPECT_EQ(tether::hotspot().state, TetheringOperationalState::off);
}

TEST_F(HotspotTest, SwitchingReadsTheStateAfterwards) {
  EXPECT_EQ(set(true), (Json{{"cap", "ok"}, {"state", "on"}, {"clients", 0}, {"max", 8}, {"err", nullptr}}));
  with([](auto& h) { h.clients = 2; });
  EXPECT_EQ(state()["clients"], 2);
  // The hotspot stays between on and off after the switch, which reads as busy. Its 2 clients are
  // then answered as 0, while the maximum of 8 remains.
  with([](auto& h) { h.settles_in_transition = true; });
  EXPECT_EQ(set(false),
            (Json{{"cap", "ok"}, {"state", "busy"}, {"clients", 0}, {"max", 8}, {"err", nullptr}}));
}

TEST_F(HotspotTest, RefusedAndFailedSwitchesAndManagers) {
  struct Case {
    const char* what;
    std::function<void(tether::SimHotspot&)> change;
    const char* cap;
    const char* state;
    const char* err;
  };
  // Access denied becomes the word denied, and another failure code or a status other than success
  // becomes failed. A refused stop leaves the state on, but without a manager there is nothing to
  // read it from, so it is unknown.
  const Case cases[] = {
      {"stop refused", [](auto& h) { h.switch_fails = platform::kE_ACCESSDENIED; }, "ok", "on", "denied"},
      {"stop fails", [](auto& h) { h.switch_fails = platform::kE_FAIL; }, "ok", "on", "failed"},
      {"status not success", [](auto& h) { h.switch_status = 5; }, "ok", "on", "failed"},
      {"no manager for us", [](auto& h) { h.create_fails = platform::kE_ACCESSDENIED; }, "other", "unknown",
       "denied"},
      {"no manager", [](auto& h) { h.create_fails = platform::kE_FAIL; }, "other", "unknown", "failed"},
  };
  for (const auto& c : cases) {
    // Clears the failure set by the case before, which would otherwise still act in this one.
    tether::reset_hotspot();
    with([&](auto& h) {
      h.state = TetheringOperationalState::on;
      c.change(h);
    });
    const Json j = set(false);
    EXPECT_EQ(j["cap"], c.cap) << c.what;
    EXPECT_EQ(j["state"], c.state) << c.what;
    EXPECT_EQ(j["err"], c.err) << c.what;
  }
}

TEST_F(HotspotTest, AHungStartAnswersFailedAtItsBoundAndTheAudioJobsBehindItRun) {
  // The hung start is answered only when the bound runs out, so a short one keeps the test quick.
  set_hotspot_bound(std::chrono::milliseconds(300));
  audio::add_endpoint(output("{spk}", "Speakers"));
  with([](auto& h) { h.hang = true; });
  Caught hotspot, outputs;
  // Both requests are handed over before either answer is awaited, so the listing is queued behind
  // the start that hangs.
  dispatcher->handle_invoke(request("hotspot_set", {{"on", true}}, hotspot));
  dispatcher->handle_invoke(request("quick_outputs", Json::object(), outputs));
  EXPECT_EQ(json_of(hotspot.wait()),
            (Json{{"cap", "ok"}, {"state", "off"}, {"clients", 0}, {"max", 8}, {"err", "failed"}}));
  // The listing still finds its one output, so the hung start does not hold up the jobs after it.
  EXPECT_EQ(json_of(outputs.wait()).size(), 1u);
}

}  // namespace
}  // namespace velmoth::test
