// The simulated radios as the control endpoint's "radio" action drives them, and the radio and
// network operations as the program sees them: listing, access, a switch, and a hung switch that
// only its caller's cancel completes; the paired devices the "bt_device" action changes.
#include "platform/radios.hpp"

#include <gtest/gtest.h>

#include "desk_fixture.hpp"
#include "platform/device_notify.hpp"
#include "platform/standin/desk/bt_control.hpp"
#include "platform/standin/desk/radio_control.hpp"

namespace velmoth::platform {
namespace {

namespace radios = desk::radios;
using J = nlohmann::ordered_json;

class RadiosTest : public ::testing::Test {
 protected:
  void SetUp() override { radios::reset_radios(true); }
  void TearDown() override { radios::reset_radios(); }
  // Lists the radios through the program's own asynchronous call, waiting at most a second. The
  // order is kept, so comparing with the result checks the order too.
  static std::vector<std::pair<RadioKind, RadioState>> listed() {
    std::vector<std::pair<RadioKind, RadioState>> out;
    auto list = get_radios_async()->wait_for(std::chrono::seconds(1));
    for (const auto& r : list->value()) out.emplace_back(*r->kind(), *r->state());
    return out;
  }
};

// The cases run in turn on one list, so each `after` builds on the case before: Wi-Fi, switched
// off by the first, stays off to the end. They cannot be reordered alone.
TEST_F(RadiosTest, TheRadioActionSwitchesRemovesAndAddsRadios) {
  using P = std::vector<std::pair<RadioKind, RadioState>>;
  struct Case {
    J request;
    bool ok;
    P after;
  };
  // "none" takes Bluetooth out of the list and a later "on" puts it back. The last two, an unknown
  // kind and an unknown state, are refused and must leave the list as it was.
  const Case cases[] = {
      {{{"kind", "wifi"}, {"state", "off"}},
       true,
       P{{RadioKind::wifi, RadioState::off}, {RadioKind::bluetooth, RadioState::on}}},
      {{{"kind", "bt"}, {"state", "none"}}, true, P{{RadioKind::wifi, RadioState::off}}},
      {{{"kind", "bt"}, {"state", "on"}},
       true,
       P{{RadioKind::wifi, RadioState::off}, {RadioKind::bluetooth, RadioState::on}}},
      {{{"kind", "fm"}, {"state", "on"}},
       false,
       P{{RadioKind::wifi, RadioState::off}, {RadioKind::bluetooth, RadioState::on}}},
      {{{"kind", "wifi"}, {"state", "up"}},
       false,
       P{{RadioKind::wifi, RadioState::off}, {RadioKind::bluetooth, RadioState::on}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(radios::radio_remote_action(c.request)["ok"], c.ok) << c.request.dump();
    EXPECT_EQ(listed(), c.after) << c.request.dump();
  }
}

TEST_F(RadiosTest, AHungSwitchCompletesOnlyWhenItsCallerCancels) {
  // This is a copy: the hang takes effect only when set_radio puts it back at index 0, which must
  // happen before the switch is asked for.
  auto wifi = radios::radio_list()[0];
  wifi.hang = true;
  radios::set_radio(0, wifi);
  auto radio = get_radios_async()->wait_for(std::chrono::seconds(1))->value()[0];
  const auto op = radio->set_state_async(RadioState::off);
  EXPECT_FALSE(op->completed());
  // The operation never completes by itself, so the bound of one millisecond runs out, the wait
  // cancels it, and the answer is kE_ABORT. The radio must then still be on.
  EXPECT_EQ(await_bounded(op, std::chrono::milliseconds(1)), std::unexpected(kE_ABORT));
  EXPECT_EQ(*radio->state(), RadioState::on);
}

TEST_F(RadiosTest, TheDefaultDesktopIsOnlineOverWifi) {
  auto profile = get_internet_connection_profile();
  // The first test is the call's success, the second the profile it carries. Being offline is no
  // failure: at the end the call succeeds with a null profile.
  ASSERT_TRUE(profile && *profile);
  EXPECT_TRUE(*(*profile)->is_wlan_connection_profile());
  EXPECT_EQ(*(*profile)->wlan_connected_ssid(), "Larkspan Home");
  EXPECT_EQ(*(*profile)->signal_bars(), std::optional<std::uint8_t>(3));
  radios::set_internet_profile(std::nullopt);
  EXPECT_EQ(*get_internet_connection_profile(), nullptr);
}

class BtDevicesTest : public desk::DeskTest {
 protected:
  // The devices are reset inside the desk's life: after the base sets it up and before the base
  // takes it down.
  void SetUp() override {
    DeskTest::SetUp();
    desk::bt::reset_bt();
  }
  void TearDown() override {
    desk::bt::reset_bt();
    DeskTest::TearDown();
  }
};

// The action changes the device's nodes and tells the windows listening for Bluetooth LE devices
// of its connecting again (arrival) or leaving (removal), as the vask's device messages need.
TEST_F(BtDevicesTest, TheBtDeviceActionSetsADevicesLevelAndConnectionAndTellsOfIt) {
  const Hwnd listener = open("listener.exe", "Listener");
  // Must come before the first case, whose arrival notice would otherwise have no registered
  // listener.
  ASSERT_NE(register_device_notification(listener, kBluetoothLeInterface), 0u);
  struct Case {
    J request;
    bool ok;
    // Held as JSON so that null can stand for a level that is not known.
    J battery;
    bool connected;
    std::vector<std::uint64_t> notices;
  };
  // Each case starts from the state the last one left. A connected report tells of an arrival even
  // when the device was connected already; leaving without a percent clears the level; a level set
  // while away tells nobody. The two refused requests leave 40 in place.
  const Case cases[] = {
      {{{"name", "Headset"}, {"percent", 15}, {"connected", true}}, true, 15, true, {kDBT_DEVICEARRIVAL}},
      {{{"name", "Headset"}, {"percent", 10}, {"connected", true}}, true, 10, true, {kDBT_DEVICEARRIVAL}},
      {{{"name", "Headset"}, {"connected", false}}, true, nullptr, false, {kDBT_DEVICEREMOVECOMPLETE}},
      {{{"name", "Headset"}, {"percent", 40}, {"connected", false}}, true, 40, false, {}},
      {{{"name", "Headset"}, {"percent", 300}}, false, 40, false, {}},
      {{{"percent", 5}}, false, 40, false, {}},
  };
  // Lives outside the loop because foreign_messages() gives the messages of earlier cases again:
  // each case reads on from here and counts only its own.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(desk::bt::bt_remote_action("bt_device", c.request)["ok"], c.ok) << c.request.dump();
    const J devices = desk::bt::bt_remote_action("devices", J::object())["devices"];
    ASSERT_EQ(devices.size(), 1u) << c.request.dump();
    EXPECT_EQ(devices[0]["name"], "Headset");
    EXPECT_EQ(devices[0]["battery"], c.battery) << c.request.dump();
    EXPECT_EQ(devices[0]["connected"], c.connected) << c.request.dump();
    std::vector<std::uint64_t> notices;
    const auto posted = desk::control::foreign_messages();
    for (; seen < posted.size(); ++seen)
      if (posted[seen].hwnd == listener && posted[seen].msg == kWM_DEVICECHANGE)
        notices.push_back(posted[seen].wparam);
    EXPECT_EQ(notices, c.notices) << c.request.dump();
  }
}

}  // namespace
}  // namespace velmoth::platform
