// The brightness slider on the simulated machine: the WMI and DDC/CI readings with the method
// they settle on, the DDC/CI rounding, and the applier on a clock the test moves: a drag gives
// one write of its last value, a WMI time-out drops the waiting value.
#include "quick/brightness.hpp"

#include <gtest/gtest.h>

#include "media/manual_clock.hpp"
#include "platform/standin/desk/media_control.hpp"
#include "quick_fixture.hpp"

namespace velmoth::test {
namespace {

namespace bright = platform::desk::brightness;

// Checks how a brightness reading settles on WMI, DDC/CI or no method, and how slider values reach
// the screen through an applier thread. The method and the seams are shared state, so the fixture
// sets them before a test and puts them back after it. The applier waits on a ManualClock: a test
// stores a value, waits until the applier is waiting, advances the clock, joins the thread through
// idle() and only then judges the writes.
constexpr const char* kPrimary = "\\\\.\\DISPLAY1";

class BrightnessTest : public QuickTest {
 protected:
  void SetUp() override {
    QuickTest::SetUp();
    bright::reset_brightness();
    brightness_method().store(kBrightUndecided);
    // From here the code under test holds a pointer to this fixture's clock and a spawner bound to
    // this fixture, so both must be withdrawn before the fixture goes away.
    set_brightness_seams(&clock, spawner());
  }
  void TearDown() override {
    // The appliers are joined before the seams are cleared, since a running one still uses the
    // clock.
    ASSERT_TRUE(idle());
    set_brightness_seams(nullptr, {});
    bright::reset_brightness();
    brightness_method().store(kBrightUndecided);
    QuickTest::TearDown();
  }
  // The appliers are this test's own threads: their ends are joined.
  BrightnessSpawner spawner() {
    // The spawner keeps the thread in appliers_ instead of detaching it, which lets idle() wait
    // for its real end.
    return [this](std::function<void()> body) -> std::expected<void, std::string> {
      appliers_.emplace_back(std::move(body));
      return {};
    };
  }
  // Waits for every applier started so far to end.
  bool idle() {
    // A thread joined by an earlier call stays in the list, and joining it twice would throw. The
    // join blocks while an applier still waits on the clock, so the clock has to be advanced
    // first.
    for (auto& t : appliers_)
      if (t.joinable()) t.join();
    return !brightness_applier_running();
  }
  static bright::SimPhysicalMonitor monitor(std::uint32_t min, std::uint32_t cur, std::uint32_t max,
                                            bool answers = true) {
    bright::SimPhysicalMonitor m;
    m.minimum = min;
    m.current = cur;
    m.maximum = max;
    m.answers = answers;
    return m;
  }
  Json read() { return json_of(call("quick_brightness")); }
  ManualClock clock;

 private:
  // Each thread must be joined before this vector is destroyed, because destroying a joinable
  // std::thread ends the process.
  std::vector<std::thread> appliers_;
};

TEST_F(BrightnessTest, DdcReadingsRoundAndClamp) {
  struct Case {
    std::uint32_t min, cur, max;
    int percent;
  };
  // 1 of 8 is 12.5 percent and rounds to 13. A range of no width (20 to 20) reads as 100, a
  // current value below the minimum as 0 and one above the maximum as 100.
  for (const Case c : {Case{0, 37, 100, 37}, Case{20, 20, 20, 100}, Case{10, 5, 60, 0}, Case{0, 1, 8, 13},
                       Case{0, 80, 50, 100}}) {
    bright::set_physical_monitors(kPrimary, {monitor(c.min, c.cur, c.max)});
    // Going back to undecided makes each round settle the method anew, so the check for kBrightDdc
    // below is not met by the round before.
    brightness_method().store(kBrightUndecided);
    EXPECT_EQ(read(), c.percent) << c.min << " " << c.cur << " " << c.max;
    EXPECT_EQ(brightness_method().load(), kBrightDdc);
  }
  EXPECT_EQ(ddc_level(0, 100, 0), 0u);
  // 150 percent counts as 100, which gives the maximum of 60.
  EXPECT_EQ(ddc_level(10, 60, 150), 60u);
  EXPECT_EQ(ddc_level(0, 7, 50), 4u);  // 3.5 away from zero
}

TEST_F(BrightnessTest, TheFirstMonitorThatAnswersIsReadAndNoneMeansNoMethodForGood) {
  // The silent monitor's 10 is passed over for the 60 of the next one.
  bright::set_physical_monitors(kPrimary, {monitor(0, 10, 100, false), monitor(0, 60, 100)});
  EXPECT_EQ(read(), 60);
  bright::set_physical_monitors(kPrimary, {monitor(0, 10, 100, false)});
  EXPECT_EQ(read(), nullptr);
  EXPECT_EQ(brightness_method().load(), kBrightNoMethod);
  bright::set_physical_monitors(kPrimary, {monitor(0, 60, 100)});
  EXPECT_EQ(read(), nullptr);  // the method stays none for the process
}

TEST_F(BrightnessTest, WmiIsPreferredAndItsFailuresSettleTheMethod) {
  bright::set_builtin_screen(70);
  bright::set_physical_monitors(kPrimary, {monitor(0, 30, 100)});
  // The monitor would give 30, so 70 shows that WMI was asked first.
  EXPECT_EQ(read(), 70);
  EXPECT_EQ(brightness_method().load(), kBrightWmi);
  bright::hang_brightness_query(true);  // a time-out: undecided, asked again next time
  EXPECT_EQ(read(), nullptr);
  EXPECT_EQ(brightness_method().load(), kBrightUndecided);
  bright::hang_brightness_query(false);
  EXPECT_EQ(read(), 70);
  // The monitor at 30 is still there, but a method that was WMI does not fall back to DDC/CI.
  bright::set_builtin_screen(std::nullopt);  // WMI worked once, then fails otherwise: none
  EXPECT_EQ(read(), nullptr);
  EXPECT_EQ(brightness_method().load(), kBrightNoMethod);
}

TEST_F(BrightnessTest, ADragGivesOneWriteOfItsLastValueOnceTheSliderRests) {
  bright::set_builtin_screen(50);
  // This reading settles the method on WMI, which the writes then use.
  ASSERT_EQ(read(), 50);
  EXPECT_EQ(json_of(call("quick_set_brightness", {{"v", 0}})), nullptr);
  ASSERT_TRUE(clock.await_waits(1));
  // The values come 40 ms apart, less than the 100 ms of rest the applier wants, so each one puts
  // the write off again.
  for (int v = 10; v <= 100; v += 10) {  // 11 values within 400 ms
    clock.advance(40);
    EXPECT_EQ(json_of(call("quick_set_brightness", {{"v", v}})), nullptr);
  }
  // 99 ms after the last value the applier still waits, for the last millisecond.
  clock.advance(99);
  while (clock.next_wait_ms() != 1) ASSERT_TRUE(clock.await_waits(clock.waits() + 1));
  EXPECT_TRUE(bright::brightness_writes().empty());
  clock.advance(1);
  EXPECT_EQ(bright::brightness_writes(1), std::vector<int>{100});
  // Once the applier has ended no write can follow, so the second look rules out a late extra one.
  ASSERT_TRUE(idle());
  EXPECT_EQ(bright::brightness_writes(), std::vector<int>{100});
}

TEST_F(BrightnessTest, AWmiTimeOutMakesTheMethodUndecidedAndDropsTheWaitingValue) {
  bright::set_builtin_screen(50);
  ASSERT_EQ(read(), 50);
  bright::hang_brightness_query(true);
  // The count is taken before the call, so that the wait below is met by the new applier and not
  // by an earlier wait.
  const auto waits = clock.waits();
  call("quick_set_brightness", {{"v", 80}});
  ASSERT_TRUE(clock.await_waits(waits + 1));
  clock.advance(100);
  ASSERT_TRUE(idle());
  EXPECT_EQ(brightness_method().load(), kBrightUndecided);
  bright::hang_brightness_query(false);
  // With the query answering again there is still no write: the 80 was dropped, not kept for
  // later.
  EXPECT_TRUE(bright::brightness_writes().empty());
  EXPECT_EQ(read(), 50);
}

TEST_F(BrightnessTest, BeforeAnyReadingValuesGoToDdcWithItsLevels) {
  bright::set_physical_monitors(kPrimary, {monitor(10, 30, 60, false), monitor(10, 30, 60)});
  // The range is 10 to 60, so 50 percent is 10 + 25 = 35, and 150 is held to 100 percent, level
  // 60.
  for (const auto& [v, level] : {std::pair{0u, 10u}, {150u, 60u}, {50u, 35u}}) {
    const auto waits = clock.waits();
    brightness_store(v);
    ASSERT_TRUE(clock.await_waits(waits + 1));
    clock.advance(100);
    ASSERT_TRUE(idle());
    // Index 1 is the monitor that answers; the silent one before it is skipped for writes as well.
    EXPECT_EQ(bright::physical_monitors(kPrimary)[1].current, level) << v;
  }
}

TEST_F(BrightnessTest, AnApplierThatCannotStartDropsTheValueAndLogs) {
  set_brightness_seams(&clock, [](std::function<void()>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("no threads left"));
  });
  brightness_store(40);
  // A failed start must also clear the running mark.
  EXPECT_FALSE(brightness_applier_running());
  EXPECT_EQ(
      logged(),
      (std::vector<std::string>{"brightness: the applier thread could not be started: no threads left"}));
  set_brightness_seams(&clock, spawner());
}

TEST_F(BrightnessTest, SliderValuesOutsideAWholeNumberAreRefused) {
  // 4294967296 is one more than a 32-bit unsigned value can hold. error_of gives "<not an error>"
  // for a success, so each value here must give a real error.
  for (const Json& v : {Json(-1), Json(4294967296.0), Json(1.5), Json("50")})
    EXPECT_NE(error_of(call("quick_set_brightness", {{"v", v}})), "<not an error>") << v.dump();
  EXPECT_FALSE(brightness_applier_running());
}

}  // namespace
}  // namespace velmoth::test
