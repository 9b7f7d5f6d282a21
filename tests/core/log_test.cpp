// The program log's line format, line cap and size rule, side-log rollover, and start-up milestones.
#include "core/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/standin_fixture.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"

namespace velmoth {
namespace {

using testing::MatchesRegex;
using velmoth::test::host_exists;
using velmoth::test::read_host;
using velmoth::test::write_host;

// Writes through the logging functions and reads the files back whole, as patterns where time
// stamps or uptimes vary. Logging does not make the data folder, so tests that expect output first
// create it or put a file into it. The size rule looks at the file before a write: up to the limit
// the line is appended, beyond it the file first moves to a name ending in .old.
class LogTest : public velmoth::test::StandinTest {
 protected:
  std::string log_file() const { return machine.velmoth("velmoth.log"); }
};

TEST_F(LogTest, LinesCarryUnixSecondsAndTheMessage) {
  std::filesystem::create_directories(machine.velmoth());
  log_line("config: saved");
  log_line("bar: save failed x");
  // MatchesRegex has to match the whole text, so a stray line before, between or after these two
  // would fail.
  EXPECT_THAT(read_host(log_file()), MatchesRegex("[0-9]{10} config: saved\n[0-9]{10} bar: save failed x\n"));
}

TEST_F(LogTest, AFileOfExactlyTheLimitGrowsAndIsRolledOverToLogOldOncePast) {
  // At exactly the limit the first line is still appended and takes the file past it, so only the
  // second line finds a file to move away.
  write_host(log_file(), std::string(kLogLimitBytes, 'x'));
  write_host(log_file() + ".old", "older");
  log_line("a: one");
  const std::string grown = read_host(log_file());
  ASSERT_GT(grown.size(), kLogLimitBytes);
  EXPECT_EQ(grown.substr(0, kLogLimitBytes), std::string(kLogLimitBytes, 'x'));
  log_line("a: two");
  EXPECT_THAT(read_host(log_file()), MatchesRegex("[0-9]+ a: two\n"));
  EXPECT_EQ(read_host(log_file() + ".old"), grown) << "the previous log is kept, replacing the one before it";
}

TEST_F(LogTest, AHugeMessageIsCutWithAMarkerAndCostsNoEarlierLine) {
  std::filesystem::create_directories(machine.velmoth());
  log_line("a: before");
  log_line(std::string(10'000'000, 'm'));  // as a page's `log` call can send
  log_line("a: after");
  const std::string text = read_host(log_file());
  EXPECT_THAT(text, MatchesRegex("[0-9]+ a: before\n[0-9]+ m+ \\[\\.\\.\\. cut\\]\n[0-9]+ a: after\n"));
  // The 100 spare bytes cover the time stamps, the cut marker and the two short lines.
  EXPECT_LT(text.size(), kLogLineLimitBytes + 100);
  EXPECT_FALSE(host_exists(log_file() + ".old"));
}

TEST_F(LogTest, ACutNeverSplitsACharacter) {
  std::filesystem::create_directories(machine.velmoth());
  std::string message = "a";  // odd start: the limit falls inside a two-byte character
  while (message.size() < kLogLineLimitBytes + 10) message += "\xC3\xA9";
  log_line(message);
  std::string text = read_host(log_file());
  text = text.substr(text.find(' ') + 1);
  ASSERT_TRUE(text.ends_with(std::string(kLogCutMarker) + "\n"));
  // The extra 1 is the newline, so only the kept part of the message remains.
  text.resize(text.size() - kLogCutMarker.size() - 1);
  // After one single byte, whole two-byte characters end at odd lengths. With a limit of 10, for
  // example, 1 + 4 * 2 = 9 bytes would be kept.
  EXPECT_EQ(text.size(), kLogLineLimitBytes - 1);
  EXPECT_TRUE(is_valid_utf8(text));
}

TEST_F(LogTest, DoesNotCreateTheDataFolder) {
  log_line("a: lost");
  EXPECT_FALSE(host_exists(machine.velmoth()));
}

TEST_F(LogTest, SideLogsRollOverToLogOld) {
  const std::string crash = machine.velmoth("crash.log");
  write_host(crash, std::string(kLogLimitBytes, 'c'));
  write_host(machine.velmoth("crash.log.old"), "older");
  // Unlike log_line, append_log adds no time stamp: the text is written as given, plus a newline.
  append_log(data_file("crash.log"), "[1] at limit");
  EXPECT_EQ(read_host(crash), std::string(kLogLimitBytes, 'c') + "[1] at limit\n");
  EXPECT_EQ(read_host(machine.velmoth("crash.log.old")), "older");

  append_log(data_file("crash.log"), "[2] past it");
  EXPECT_EQ(read_host(crash), "[2] past it\n");
  EXPECT_EQ(read_host(machine.velmoth("crash.log.old")), std::string(kLogLimitBytes, 'c') + "[1] at limit\n");
  EXPECT_FALSE(host_exists(log_file()));  // side logs never touch the program log
}

TEST_F(LogTest, EachMilestoneIsLoggedOnceInFirstSeenOrder) {
  std::filesystem::create_directories(machine.velmoth());
  log_once_uptime("dock shown");
  log_once_uptime("island shown");
  // The repeat must leave no trace, since the pattern below covers the whole file.
  log_once_uptime("dock shown");
  EXPECT_THAT(read_host(log_file()),
              MatchesRegex("[0-9]+ start: dock shown [0-9]+ ms after process start\n"
                           "[0-9]+ start: island shown [0-9]+ ms after process start\n"));
}

}  // namespace
}  // namespace velmoth
