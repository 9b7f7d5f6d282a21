// The user's idle time, read from the session's last input and tick count.
#include "media/idle.hpp"

#include <gtest/gtest.h>

#include "platform/standin/desk/control.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

namespace control = platform::desk::control;

class IdleTest : public test::StandinTest {
 protected:
  void SetUp() override {
    control::set_machine_dir(machine.host("machine"));
    // The frozen tick count and the simulated failure belong to the control, not to the fixture,
    // so they are reset both before and after each test.
    control::reset(platform::desk::empty_scenario());
  }
  void TearDown() override { control::reset(platform::desk::empty_scenario()); }
};

TEST_F(IdleTest, TheIdleTimeIsTheTickDistanceAcrossTheCountersWrap) {
  struct Case {
    const char* name;
    std::uint32_t now;
    std::uint32_t idle;
  };
  // The distance is taken in unsigned 32-bit arithmetic. With now at 500 and 2000 ms idle, the
  // last input was at tick 4294965796, and 500 minus that wraps round to 2000. A last input at
  // tick 0 is a valid time, not a missing one.
  const Case cases[] = {
      {"some time after start", 10'000'000, 125'000},
      {"input just now", 10'000'000, 0},
      {"just after the wrap", 500, 2'000},
      {"just before the wrap", 0xFFFF'FF00u, 130'000},
      {"the last input exactly at tick 0", 120'000, 120'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    control::freeze_tick_count(c.now);
    control::set_idle_ms(c.idle);
    EXPECT_EQ(idle_ms(), c.idle);
  }
}

TEST_F(IdleTest, AFailedReadOfTheLastInputCountsAsActive) {
  control::freeze_tick_count(10'000'000);
  control::set_idle_ms(600'000);
  // The user must count as idle first; otherwise the 0 below would not show that the failed read
  // caused it.
  ASSERT_GE(idle_ms(), kUserActiveBelowMs);
  control::fail_last_input_info(true);
  EXPECT_EQ(idle_ms(), 0u);
  control::fail_last_input_info(false);
  EXPECT_EQ(idle_ms(), 600'000u);
}

}  // namespace
}  // namespace velmoth
