// Single instance per user, and the main thread's work queue.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/standin_fixture.hpp"
#include "platform/single_instance.hpp"
#include "platform/webview.hpp"

namespace velmoth {
namespace {

class SingleInstanceTest : public test::StandinTest {};

TEST_F(SingleInstanceTest, SecondClaimHandsOverArgumentsAndFolder) {
  std::promise<std::pair<std::vector<std::string>, std::string>> got;
  EXPECT_FALSE(platform::single_instance_exists("studio.test.app"));
  auto first = platform::claim_single_instance("studio.test.app", {"velmoth"}, "/", [&](auto args, auto cwd) {
    got.set_value({std::move(args), std::move(cwd)});
  });
  ASSERT_TRUE(first);
  ASSERT_EQ(first->claim, platform::InstanceClaim::Owner);
  EXPECT_TRUE(platform::single_instance_exists("studio.test.app"));

  auto second = platform::claim_single_instance("studio.test.app", {"velmoth", "--Quit"}, "/work/x", nullptr);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->claim, platform::InstanceClaim::HandedOver);
  auto future = got.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto [args, cwd] = future.get();
  EXPECT_EQ(args, (std::vector<std::string>{"velmoth", "--Quit"}));
  EXPECT_EQ(cwd, "/work/x");

  first->owner.reset();  // the instance ends
  EXPECT_FALSE(platform::single_instance_exists("studio.test.app"));
  auto third = platform::claim_single_instance("studio.test.app", {"velmoth"}, "/", nullptr);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->claim, platform::InstanceClaim::Owner);  // a stale socket file does not matter
}

TEST(EventLoop, RunsPostedWorkInOrderOnItsThreadAndQuits) {
  platform::EventLoop loop;
  std::vector<int> order;
  std::thread::id ran_on;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) loop.post([&, i] { order.push_back(i); });
    loop.post([&] {
      ran_on = std::this_thread::get_id();
      EXPECT_TRUE(loop.on_loop_thread());
      loop.quit(7);
    });
  });
  EXPECT_EQ(loop.run(), 7);
  poster.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  bool ran = false;
  loop.post([&] { ran = true; });  // after quit: dropped
  EXPECT_FALSE(ran);
}

TEST(EventLoop, WakesForWorkPostedWhileItFallsAsleep) {
  // Work arrives in small bursts with pauses, so that posts meet the loop at every point of
  // falling asleep; a lost wake-up would leave it sleeping (and the test past its time-out).
  platform::EventLoop loop;
  int done = 0;
  std::thread poster([&] {
    for (int i = 0; i < 400; ++i) {
      loop.post([&] { ++done; });
      if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50 + (i % 13) * 20));
    }
  });
  EXPECT_TRUE(loop.run_until([&] { return done == 400; }, std::chrono::seconds(60)));
  poster.join();
}

}  // namespace
}  // namespace velmoth
