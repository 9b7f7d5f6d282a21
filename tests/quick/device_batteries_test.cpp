// The paired Bluetooth devices on the simulated machine: which device nodes count, the names,
// connection and battery bytes, the merge of one device's LE and classic nodes, the order, and
// the radio's statuses.
#include "quick/device_batteries.hpp"

#include <gtest/gtest.h>

#include "platform/standin/desk/bt_control.hpp"
#include "quick_fixture.hpp"

namespace velmoth::test {
namespace {

namespace bt = platform::desk::bt;

// Feeds simulated device nodes and radio states to the paired device listing and compares the JSON
// it answers. A test sets the nodes, then the radio if it matters, and asks through devbat_list or
// bt_list, which give the same answer. The fixture adds a Bluetooth radio that is on, because
// without one the nodes are not listed at all.
class DeviceBatteriesTest : public QuickTest {
 protected:
  void SetUp() override {
    QuickTest::SetUp();
    bt::reset_bt();
    radios::add_radio(radio("Bluetooth", platform::RadioKind::bluetooth));
  }
  void TearDown() override {
    bt::reset_bt();
    QuickTest::TearDown();
  }
};

TEST_F(DeviceBatteriesTest, OneDeviceOfTwoNodesMergesAndTheListSorts) {
  auto garbage = bt::bt_node("BTHENUM\\DEV_000000000004\\x", "Odd", false, std::nullopt);
  // A battery byte of 255 is no percentage, so the device stays in the list with a null battery.
  garbage.battery = std::vector<std::uint8_t>{255};
  auto unreadable = bt::bt_node("BTHENUM\\DEV_000000000005\\x", "Lost", true, 5);
  // A node whose name cannot be read is left out, even though it is connected and has a charge.
  unreadable.name.reset();
  // The two nodes with address 000000000001 become one Headset despite the different case of their
  // ids: connected because one of them is, with 80 kept over 60. The Hands-Free node has no DEV_
  // part and is left out, as is the name of blanks only.
  bt::set_bt_nodes({
      bt::bt_node("BTHLE\\DEV_000000000001\\x", "Headset", false, 80),
      bt::bt_node("bthenum\\dev_000000000001\\x", "Headset", true, 60),
      bt::bt_node("BTHENUM\\{0000111E}_LOCALMFG\\x", "Hands-Free", true, 10),
      bt::bt_node("BTHENUM\\DEV_000000000002\\x", "  Beta  ", true, std::nullopt),
      bt::bt_node("BTHLE\\DEV_000000000003\\x", "alpha", true, 30),
      bt::bt_node("BTHLE\\DEV_000000000006\\x", "   ", true, 30),
      garbage,
      unreadable,
  });
  // Beta has lost its outer blanks, and alpha comes before it because the sort ignores case.
  EXPECT_EQ(dump_json(json_of(call("bt_list"))),
            R"J({"status":"ok","devs":[{"name":"alpha","connected":true,"battery":30},)J"
            R"J({"name":"Beta","connected":true,"battery":null},)J"
            R"J({"name":"Headset","connected":true,"battery":80},)J"
            R"J({"name":"Odd","connected":false,"battery":null}]})J");
  EXPECT_EQ(json_of(call("devbat_list")), json_of(call("bt_list")));
}

TEST_F(DeviceBatteriesTest, TheRadioDecidesWhetherNodesAreRead) {
  bt::set_bt_nodes({bt::bt_node("BTHLE\\DEV_1\\x", "Mouse", true, 50)});
  // The Mouse node is still present, so the empty list comes from the radio alone.
  radios::switch_radio(platform::RadioKind::bluetooth, false);
  EXPECT_EQ(json_of(call("devbat_list")), (Json{{"status", "off"}, {"devs", Json::array()}}));
  radios::remove_radio(platform::RadioKind::bluetooth);
  EXPECT_EQ(json_of(call("devbat_list")), (Json{{"status", "none"}, {"devs", Json::array()}}));
  radios::add_radio(radio("Bluetooth", platform::RadioKind::bluetooth));
  // With the radio back but no nodes the status is ok, which tells an empty list apart from off
  // and none.
  bt::set_bt_nodes({});
  EXPECT_EQ(json_of(call("devbat_list")), (Json{{"status", "ok"}, {"devs", Json::array()}}));
}

TEST_F(DeviceBatteriesTest, AHeadsetChangedFromOutsideIsReadAgain) {
  bt::set_bt_device("Headset", 15, true);
  EXPECT_EQ(json_of(call("devbat_list"))["devs"][0],
            (Json{{"name", "Headset"}, {"connected", true}, {"battery", 15}}));
  bt::set_bt_device("Headset", 10, true);
  EXPECT_EQ(json_of(call("devbat_list"))["devs"][0]["battery"], 10);
  // The second change updated the same Headset instead of adding another.
  EXPECT_EQ(json_of(call("devbat_list"))["devs"].size(), 1u);
}

}  // namespace
}  // namespace velmoth::test
