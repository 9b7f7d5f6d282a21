// The program's life across processes: a start that sets up its bars and services, a quit
// handed over by a second start, a first run that opens the setup window and switches start at
// sign-in on once, and an end that leaves nothing of the program running (its guard and its
// browser included), however many quits arrive while it ends. Each test starts the real program with its
// browser.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "../support/standin_fixture.hpp"
#include "app/mode_handlers.hpp"
#include "helpers/program_rig.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/standin/system32.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using test::read_host;
using test::write_host;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

class Life : public test::StandinTest {
 protected:
  Life() { platform::unset_env("LARKSPAN_HEADFUL"); }
  // Whatever a failed test left running goes.
  ~Life() override {
    for (const auto& p : rig::processes_with_environment(machine.host())) ::kill(p.pid, SIGKILL);
    (void)rig::wait_until([&] { return rig::processes_with_environment(machine.host()).empty(); }, 20s);
  }

  platform::Process start(std::vector<std::string> args = {}) {
    auto p =
        platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE), .args = std::move(args)});
    EXPECT_TRUE(p) << (p ? "" : p.error());
    return std::move(*p);
  }
  // A second start that asks the running program to quit; answers its exit code.
  std::optional<std::uint32_t> quit() {
    auto second = start({"quit"});
    if (second.wait(60s) != platform::WaitResult::Exited) return std::nullopt;
    return second.exit_code();
  }

  std::string log() const { return read_host(machine.velmoth("velmoth.log")); }
  bool log_shows(const std::string& text) const {
    return rig::wait_until([&] { return log().find(text) != std::string::npos; }, 60s, 50ms);
  }
  // The processes of this test's machine: the program, its guard, its browser.
  std::vector<std::string> running() const {
    std::vector<std::string> out;
    for (const auto& p : rig::processes_with_environment(machine.host()))
      out.push_back(std::to_string(p.pid) + " " + p.exe);
    return out;
  }
  bool browser_runs() const {
    for (const auto& p : rig::processes_with_environment(machine.host()))
      if (p.exe.find("chrom") != std::string::npos) return true;
    return false;
  }
  // Waits until nothing of this machine runs any more.
  std::vector<std::string> left_running() const {
    (void)rig::wait_until([&] { return running().empty(); }, 20s, 50ms);
    return running();
  }
};

TEST_F(Life, AQuitFromASecondStartEndsTheProgramWithItsGuardAndBrowser) {
  write_host(machine.velmoth("config.json"), "{}");  // an earlier run: a normal start
  auto program = start();
  ASSERT_TRUE(log_shows("start: services started")) << log();
  EXPECT_THAT(log(), HasSubstr("start: bar windows built"));
  const int pid = static_cast<int>(program.pid());
  EXPECT_TRUE(rig::wait_until([&] { return rig::guard_of(VELMOTH_EXE, pid).has_value(); }, 30s, 50ms))
      << "no guard";
  EXPECT_TRUE(rig::wait_until([&] { return browser_runs(); }, 30s, 50ms)) << "no browser";

  EXPECT_EQ(quit(), 0u);  // handed over, and the second start ends at once
  // More quits while the program ends, spread over its ending as a user's repeated command
  // would be: each asks the instance or finds none, and none becomes an instance itself.
  std::vector<platform::Process> late;
  for (int i = 0; i < 40; ++i) {
    late.push_back(start({"quit"}));
    std::this_thread::sleep_for(200ms);
  }
  for (auto& q : late) {
    ASSERT_EQ(q.wait(60s), platform::WaitResult::Exited);
    EXPECT_EQ(q.exit_code(), static_cast<std::uint32_t>(kNoInstanceExitCode));
  }
  ASSERT_EQ(program.wait(60s), platform::WaitResult::Exited);
  EXPECT_EQ(program.exit_code(), 0u);
  EXPECT_THAT(log(), HasSubstr("start: quit asked by a second start"));
  EXPECT_THAT(left_running(), IsEmpty());
  const std::string text = log();
  std::size_t builds = 0;
  for (auto at = text.find("start: bar windows built"); at != std::string::npos;
       at = text.find("start: bar windows built", at + 1))
    ++builds;
  EXPECT_EQ(builds, 1u) << text;
  EXPECT_THAT(log(), Not(HasSubstr("setup window")));
}

TEST_F(Life, AFirstRunOpensTheSetupWindowAndSwitchesStartAtSignInOnOnce) {
  namespace fs = std::filesystem;
  auto first = start();  // an empty data folder
  const std::string marker = machine.velmoth("setup-start-default");
  ASSERT_TRUE(rig::wait_until([&] { return test::host_exists(marker); }, 60s, 50ms)) << log();
  const auto tasks = platform::standin::scheduled_tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].name, "Larkspan");
  const fs::path task_file = fs::path(machine.host("machine")) / "Windows/System32/Tasks/larkspan.xml";
  const auto registered_at = fs::last_write_time(task_file);
  // The setup window instead of bars: the only window of a first run brings up the browser.
  EXPECT_TRUE(rig::wait_until([&] { return browser_runs(); }, 30s, 50ms)) << "no browser";
  EXPECT_THAT(log(), Not(HasSubstr("start: bar windows built")));
  EXPECT_THAT(log(), Not(HasSubstr("setup window failed")));
  EXPECT_FALSE(rig::guard_of(VELMOTH_EXE, static_cast<int>(first.pid())));  // no bars, no guard

  // A quit from the setup window's run, before any bars: a plain end.
  EXPECT_EQ(quit(), 0u);
  ASSERT_EQ(first.wait(60s), platform::WaitResult::Exited);
  EXPECT_EQ(first.exit_code(), 0u);
  EXPECT_THAT(left_running(), IsEmpty());

  // What the setup page leaves behind makes the next start a normal one.
  write_host(machine.velmoth("config.json"), "{}");
  auto next = start();
  ASSERT_TRUE(log_shows("start: services started")) << log();
  EXPECT_EQ(platform::standin::scheduled_tasks().size(), 1u);
  EXPECT_EQ(fs::last_write_time(task_file), registered_at);  // not registered again
  EXPECT_EQ(quit(), 0u);
  ASSERT_EQ(next.wait(60s), platform::WaitResult::Exited);
  EXPECT_THAT(left_running(), IsEmpty());
}

}  // namespace
}  // namespace velmoth
