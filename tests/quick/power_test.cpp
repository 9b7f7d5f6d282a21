// The power commands on the simulated machine: the energy saver and battery answers, the
// shutdown.exe that `power` starts (and the error when it cannot), and the touch points.
#include "quick/power.hpp"

#include <gtest/gtest.h>

#include "platform/standin/system32.hpp"
#include "quick_fixture.hpp"

namespace velmoth::test {
namespace {

class PowerTest : public QuickTest {
 protected:
  void TearDown() override {
    platform::standin::withhold_system32_program("shutdown.exe", false);
    QuickTest::TearDown();
  }
};

TEST_F(PowerTest, SaverAndBatteryAnswersFollowTheBattery) {
  struct Case {
    const char* what;
    std::optional<int> percent;
    bool mains;
    bool saver;
    std::optional<std::uint32_t> secs;
    Json energy_saver;
    Json power_state;
  };
  const Case cases[] = {
      {"no battery", std::nullopt, true, true, 600, nullptr, nullptr},
      {"unknown charge", 255, false, true, 600, nullptr, nullptr},
      {"on battery, saver on",
       40,
       false,
       true,
       5400,
       true,
       {{"percent", 40}, {"charging", false}, {"secs", 5400}}},
      {"on battery, time unknown",
       40,
       false,
       false,
       std::nullopt,
       false,
       {{"percent", 40}, {"charging", false}, {"secs", nullptr}}},
      {"on mains", 90, true, false, 5400, false, {{"percent", 90}, {"charging", true}, {"secs", nullptr}}},
  };
  for (const auto& c : cases) {
    audio::set_power(c.percent, c.mains);
    audio::set_energy_saver(c.saver);
    audio::set_battery_time(c.secs);
    EXPECT_EQ(json_of(call("energy_saver")), c.energy_saver) << c.what;
    EXPECT_EQ(json_of(call("power_state")), c.power_state) << c.what;
  }
  audio::set_power(50, false);
  audio::fail_power_status(true);
  EXPECT_EQ(json_of(call("energy_saver")), nullptr);
  EXPECT_EQ(json_of(call("power_state")), nullptr);
}

TEST_F(PowerTest, EachActionStartsShutdownWithItsArguments) {
  const std::pair<const char*, const char*> cases[] = {
      {"restart", "/r /t 0"}, {"shutdown", "/s /t 0"}, {"signout", "/l"}};
  std::vector<std::string> want;
  for (const auto& [action, args] : cases) {
    auto started = start_power_action(action);
    ASSERT_TRUE(started) << started.error();
    started->wait();
    want.push_back(args);
  }
  EXPECT_EQ(platform::standin::shutdown_calls(), want);
}

TEST_F(PowerTest, UnknownActionsDoNothing) {
  for (const char* action : {"Restart", "reboot", ""}) {
    EXPECT_EQ(json_of(call("power", {{"action", action}})), nullptr) << action;
    EXPECT_FALSE(start_power_action(action)) << action;
  }
  EXPECT_TRUE(platform::standin::shutdown_calls().empty());
  EXPECT_TRUE(logged().empty());
}

TEST_F(PowerTest, AShutdownThatCannotStartIsAnErrorAndALogLine) {
  platform::standin::withhold_system32_program("shutdown.exe", true);
  const std::string error = error_of(call("power", {{"action", "restart"}}));
  EXPECT_NE(error, "<not an error>");
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(logged(), (std::vector<std::string>{"power restart: " + error}));
  EXPECT_TRUE(platform::standin::shutdown_calls().empty());
}

TEST_F(PowerTest, TouchPointsBelowOneCountAsNoTouch) {
  for (const auto& [points, count] : {std::pair{0, 0}, {-1, 0}, {10, 10}}) {
    control::set_touch_points(points);
    EXPECT_EQ(json_of(call("touch_count")), count) << points;
  }
}

}  // namespace
}  // namespace velmoth::test
