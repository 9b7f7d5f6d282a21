// The live feed's wake bits: no bit is lost between the setters and the feed, whether the feed
// thread exists yet, is waiting or is busy.
#include "media/feed_wake.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace velmoth {
namespace {

using namespace std::chrono_literals;

TEST(FeedWake, BitsSetBeforeTheFeedThreadExistsAreKeptForItsFirstPass) {
  FeedWake wake;
  wake.wake(kWakeMedia);
  wake.wake(kWakePower);
  FeedParker parker;
  ASSERT_TRUE(wake.set_feed_thread(&parker));
  EXPECT_EQ(wake.take(), kWakeMedia | kWakePower);
  EXPECT_EQ(wake.take(), 0);
}

TEST(FeedWake, SeveralSettersOfOneBitGiveOneReaction) {
  FeedWake wake;
  for (int i = 0; i < 3; ++i) wake.wake(kWakeVolume);
  EXPECT_EQ(wake.take(), kWakeVolume);
  EXPECT_EQ(wake.take(), 0);
}

TEST(FeedWake, TheCellIsFilledOnce) {
  FeedWake wake;
  FeedParker first, second;
  EXPECT_TRUE(wake.set_feed_thread(&first));
  EXPECT_FALSE(wake.set_feed_thread(&second));
  wake.wake(kWakeCapture);
  EXPECT_TRUE(first.park_for(0ms));  // the wake went to the first thread
  EXPECT_FALSE(second.park_for(0ms));
}

TEST(FeedWake, AWakeEndsTheFeedsWaitAndAWakeWhileBusyIsKeptForTheNextWait) {
  FeedWake wake;
  FeedParker parker;
  wake.set_feed_thread(&parker);
  std::uint8_t seen = 0;
  std::thread feed([&] {
    // Waits far longer than any test runs: only the wake ends it.
    if (parker.park_for(24h)) seen = wake.take();
  });
  wake.wake(kWakeOutputs);
  feed.join();
  EXPECT_EQ(seen, kWakeOutputs);

  wake.wake(kWakeUserBack);  // the feed is not waiting now
  EXPECT_TRUE(parker.park_for(24h));
  EXPECT_EQ(wake.take(), kWakeUserBack);
}

TEST(FeedWake, NoBitIsLostBetweenConcurrentSettersAndTheFeed) {
  FeedWake wake;
  FeedParker parker;
  wake.set_feed_thread(&parker);
  const std::uint8_t bits[] = {kWakeVolume,  kWakeDefaultDevice, kWakeMedia, kWakeMediaSessions,
                               kWakeCapture, kWakeUserBack,      kWakePower, kWakeOutputs};
  for (int round = 0; round < 200; ++round) {
    std::vector<std::thread> setters;
    for (const std::uint8_t bit : bits) setters.emplace_back([&wake, bit] { wake.wake(bit); });
    std::uint8_t taken = 0;
    while (taken != 0xFF) {
      parker.park_for(24h);
      taken |= wake.take();
    }
    for (auto& t : setters) t.join();
    EXPECT_EQ(wake.take(), 0);
    parker.park_for(0ms);  // drop a token left by a wake whose bit was already taken
  }
}

TEST(FeedWake, TheProgramsBitsAreOneProcessWideSet) {
  take_wake_bits();
  wake_feed(kWakeMediaSessions);
  EXPECT_EQ(feed_wake().take(), kWakeMediaSessions);
  EXPECT_EQ(take_wake_bits(), 0);
}

}  // namespace
}  // namespace velmoth
