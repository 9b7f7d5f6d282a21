// The log line's sink: where lines go before, with and after an installed sink, from several
// threads at once, and a sink that fails.
#include "base/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmoth {
namespace {

using testing::UnorderedElementsAreArray;

// Puts standard error back as the sink when a test ends.
class LogSinkTest : public ::testing::Test {
 protected:
  ~LogSinkTest() override { set_log_sink({}); }
};

TEST_F(LogSinkTest, WithoutASinkLinesGoToStandardErrorAndAnInstalledSinkTakesThemInstead) {
  testing::internal::CaptureStderr();
  log_line("base: before");
  std::vector<std::string> taken;
  set_log_sink([&](std::string_view line) { taken.emplace_back(line); });
  log_line("base: with");
  set_log_sink({});
  log_line("base: after");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "base: before\nbase: after\n");
  EXPECT_EQ(taken, std::vector<std::string>{"base: with"});
}

TEST_F(LogSinkTest, EveryLineOfSeveralThreadsArrivesOnceWhileTheSinkIsReplaced) {
  std::mutex mutex;
  std::vector<std::string> taken;
  auto sink = [&](std::string_view line) {
    std::lock_guard lock(mutex);
    taken.emplace_back(line);
  };
  set_log_sink(sink);
  std::vector<std::string> expected;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 200; ++i) expected.push_back("t" + std::to_string(t) + ": " + std::to_string(i));
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) log_line("t" + std::to_string(t) + ": " + std::to_string(i));
    });
  }
  for (int i = 0; i < 50; ++i) set_log_sink(sink);  // replacing never drops a line
  for (auto& thread : threads) thread.join();
  EXPECT_THAT(taken, UnorderedElementsAreArray(expected));
}

TEST_F(LogSinkTest, ASinkThatThrowsLosesTheLineButNotTheCaller) {
  set_log_sink([](std::string_view) { throw std::runtime_error("disk gone"); });
  EXPECT_NO_THROW(log_line("base: lost"));
}

}  // namespace
}  // namespace velmoth
