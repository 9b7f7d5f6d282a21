// The running program's desk from outside, with the real program and the real client: build/desk
// lists the program's own windows and pictures its screen, and says so when no program runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>

#include "../support/standin_fixture.hpp"
#include "helpers/program_rig.hpp"
#include "platform/standin/desk/scenario.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

const std::string kDeskToolExe = VELMOTH_EXE;

struct ToolRun {
  int code = -1;
  std::string out;  // standard output and error
};

// Runs build/desk with `args` in this test's machine (LARKSPAN_STANDIN is the fixture's).
ToolRun desk_tool(const std::string& args) {
  ToolRun run;
  FILE* pipe = ::popen((std::string(DESK_EXE) + " " + args + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) run.out.append(buf, n);
  const int status = ::pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class DeskTool : public test::StandinTest {
 protected:
  void SetUp() override {
    platform::desk::control::set_machine_dir(machine.host("machine"));
    platform::desk::control::reset(platform::desk::default_scenario());
  }
  void TearDown() override {
    for (const auto& p : rig::processes_with_environment(machine.host())) ::kill(p.pid, SIGKILL);
    rig::wait_until([&] { return rig::processes_with_environment(machine.host()).empty(); }, 20s);
  }
  std::string log() const { return rig::read_text(machine.velmoth("velmoth.log")); }
};

TEST_F(DeskTool, ListsAndPicturesTheRunningProgramsDesk) {
  const ToolRun before = desk_tool("windows");
  EXPECT_EQ(before.code, 2) << before.out;
  EXPECT_THAT(before.out, HasSubstr(machine.host("machine") + "/desk/control.sock"));

  test::write_host(machine.velmoth(".migrated"), "");  // an earlier run: bars, not the first run's setup
  auto program = platform::start_process({.program = platform::to_windows_path(kDeskToolExe)});
  ASSERT_TRUE(program) << program.error();
  ASSERT_TRUE(
      rig::wait_until([&] { return log().find("start: bar windows built") != std::string::npos; }, 90s))
      << log();

  const ToolRun windows = desk_tool("windows");
  EXPECT_EQ(windows.code, 0) << windows.out;
  // The dock and the top strip are the program's own windows on its desk.
  EXPECT_THAT(windows.out,
              testing::ContainsRegex("VelmothWebView +[-0-9,]+ [0-9x]+ +velmoth.exe +Velmoth\n"));
  EXPECT_THAT(windows.out,
              testing::ContainsRegex("VelmothWebView +[-0-9,]+ [0-9x]+ +velmoth.exe +Velmoth top\n"));
  EXPECT_THAT(windows.out, HasSubstr("Shell_TrayWnd"));

  const std::string shot = machine.host("desk.png");
  const ToolRun picture = desk_tool("picture " + shot);
  EXPECT_EQ(picture.code, 0) << picture.out;
  const std::string png = rig::read_text(shot);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

  const ToolRun refused = desk_tool("close 0x1");
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.out, HasSubstr("there is no top-level window 0x1"));

  auto quit = platform::start_process({.program = platform::to_windows_path(kDeskToolExe), .args = {"quit"}});
  ASSERT_TRUE(quit) << quit.error();
  EXPECT_EQ(quit->wait(60s), platform::WaitResult::Exited);
  EXPECT_EQ(program->wait(60s), platform::WaitResult::Exited);
  EXPECT_EQ(desk_tool("windows").code, 2) << "the endpoint outlived the program";
}

}  // namespace
}  // namespace velmoth
