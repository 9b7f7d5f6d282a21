// Starting things from the dock: our own windows by their velmoth: address, everything else
// through the shell, and a dropped file opened in an app only when neither can run code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "platform/standin/shell_control.hpp"
#include "support/command_fixture.hpp"

namespace velmoth {
namespace {

using test::error_of;
using test::json_of;
using test::read_host;
using test::write_host;

class LaunchTest : public test::CommandTest {};

TEST_F(LaunchTest, LaunchOpensOurWindowsByExactNameAndHandsTheRestToTheShell) {
  std::promise<void> terminal;
  int cleared = 0;
  hooks().shell.open_terminal = [&] { terminal.set_value(); };
  hooks().bar.clear_keyboard_return = [&] { ++cleared; };
  EXPECT_EQ(json_of(call("launch", {{"path", "velmoth:terminal"}})), Json(nullptr));
  EXPECT_EQ(terminal.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(error_of(call("launch", {{"path", "velmoth:terminal/"}})), "ShellExecute velmoth:terminal/: 31");
  EXPECT_EQ(error_of(call("launch", {{"path", "VELMOTH:SETTINGS"}})), "ShellExecute VELMOTH:SETTINGS: 31");
  EXPECT_EQ(error_of(call("launch", {{"path", "C:\\no\\such\\file.txt"}})),
            "ShellExecute C:\\no\\such\\file.txt: 2");
  EXPECT_EQ(cleared, 4);
}

TEST_F(LaunchTest, OpenWithOnlyRefusesRiskyFilesAndScriptHosts) {
  write_host(machine.host("bin/viewer.exe"), "");
  write_host(data("velmoth.log"), "");  // the log never creates the data folder
  const std::string viewer = machine.win("bin/viewer.exe");
  struct Case {
    std::string exe, path;
    bool opened;
    const char* log;
  };
  const Case cases[] = {
      {viewer, "C:\\x\\Notes.TXT", true, nullptr},
      {viewer, "C:\\x\\setup.exe. ", false, "drop: a .exe file not opened in viewer.exe"},
      {viewer, "C:\\x\\tool.appref-ms", false, "drop: a file with no extension not opened in viewer.exe"},
      {"C:\\Windows\\System32\\cmd.exe", "C:\\x\\Notes.TXT", false,
       "drop: a .txt file not opened in cmd.exe"},
      {machine.win("bin/viewer"), "C:\\x\\a.txt", false, "drop: a .txt file not opened in viewer"},
      {viewer, "C:\\x\\archive.tarballzz", true, nullptr},
      {"C:\\missing\\app.exe", "C:\\x\\README", false,
       "drop: a file with no extension not opened in app.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(json_of(call("open_with_only", {{"exe", c.exe}, {"path", c.path}})), Json(c.opened));
    const std::string log = read_host(data("velmoth.log"));
    if (c.log) {
      EXPECT_THAT(log, testing::HasSubstr(c.log));
    }
  }
  const auto runs = platform::standin::shell_executed();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0].file, viewer);
  EXPECT_EQ(runs[0].parameters, "\"C:\\x\\Notes.TXT\"");
}

}  // namespace
}  // namespace velmoth
