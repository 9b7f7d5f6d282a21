// The built executable's command-line modes, run as real processes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/app_config.hpp"
#include "app/instance.hpp"
#include "platform/process.hpp"
#include "platform/single_instance.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

class ModesExe : public test::StandinTest {
 protected:
  struct Outcome {
    platform::WaitResult wait;
    std::optional<std::uint32_t> code;
    std::string err;
  };
  Outcome run_exe(std::vector<std::string> args, std::chrono::milliseconds limit = 20s) {
    platform::StartInfo info;
    info.program = platform::to_windows_path(VELMOTH_EXE);
    info.args = std::move(args);
    info.std_err = platform::StdHandle::Pipe;
    auto p = platform::start_process(info);
    EXPECT_TRUE(p.has_value());
    if (!p) return {};
    Outcome out;
    out.err = p->stderr_pipe().read_all().value_or("");
    out.wait = p->wait(limit);
    if (out.wait != platform::WaitResult::Exited) p->terminate();
    out.code = p->exit_code();
    return out;
  }
};

TEST_F(ModesExe, ExitCodes) {
  struct Case {
    std::vector<std::string> args;
    std::uint32_t code;
    const char* err;
  };
  const Case cases[] = {
      {{"quit"}, 0, ""},  // no instance runs: ends at once
      {{"--QUIT"}, 0, ""},
      {{"--heal-entries"}, 0, ""},  // the steps this build has; a copy without an uninstaller repairs nothing
      {{"--hook"}, 0, ""},          // the relay: its caller always gets 0, and nothing is said
      {{"--hook", "Stop"}, 0, ""},
      {{"--statusline"}, 0, ""},            // no status line of the user's to run
      {{"ask", "x"}, 3, "unexpected 'x'"},  // the client modes: bad usage
      {{"hook", "permission"}, 0, ""},      // no prompt on its input: the agent asks in its own way
      {{"chrome-extension://abc/"}, 3, "not the Larkspan extension"},  // the browser host: another extension
  };
  for (const auto& c : cases) {
    auto out = run_exe(c.args);
    EXPECT_EQ(out.wait, platform::WaitResult::Exited) << c.args[0];
    EXPECT_EQ(out.code, c.code) << c.args[0];
    if (*c.err == '\0')
      EXPECT_EQ(out.err, "") << c.args[0];
    else
      EXPECT_NE(out.err.find(c.err), std::string::npos) << c.args[0] << ": " << out.err;
  }
}

// A normal start while an instance runs hands its arguments over and ends with 0, so the
// arguments that reach the instance show which starts fell through to the application.
TEST_F(ModesExe, StartsThatAreNoModeReachTheRunningInstance) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::vector<std::string>> received;
  auto owner = platform::claim_single_instance(std::string(kBundleIdentifier), {"test"},
                                               platform::current_working_folder(),
                                               [&](std::vector<std::string> args, std::string) {
                                                 std::lock_guard l(m);
                                                 received.push_back(std::move(args));
                                                 cv.notify_all();
                                               });
  ASSERT_TRUE(owner.has_value());
  ASSERT_EQ(owner->claim, platform::InstanceClaim::Owner);

  const std::vector<std::vector<std::string>> starts = {
      {"--guard", "abc"}, {"--after", "+"}, {"--guard"}, {"--guard-launch", "-3"}, {"quit"}, {"restart"}};
  for (const auto& args : starts) {
    auto out = run_exe(args);
    EXPECT_EQ(out.wait, platform::WaitResult::Exited) << args[0];
    EXPECT_EQ(out.code, 0u) << args[0] << ": " << out.err;
  }
  std::unique_lock l(m);
  cv.wait_for(l, 5s, [&] { return received.size() == starts.size(); });
  ASSERT_EQ(received.size(), starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    ASSERT_GE(received[i].size(), 1 + starts[i].size());
    EXPECT_EQ(std::vector<std::string>(received[i].begin() + 1, received[i].end()), starts[i]);
  }
}

TEST_F(ModesExe, WaitProcessExit) {
  // A child that runs until the test closes its input: it cannot end on its own before the
  // first check, however slowly this test gets to it.
  platform::StartInfo info;
  info.program = "cat";
  info.std_in = platform::StdHandle::Pipe;
  auto p = platform::start_process(info);
  ASSERT_TRUE(p.has_value());
  EXPECT_FALSE(wait_process_exit(p->pid(), 0));  // still running: a zero time-out only tests
  p->stdin_pipe().close();
  EXPECT_TRUE(wait_process_exit(p->pid(), std::nullopt));
  p->wait();
  EXPECT_TRUE(wait_process_exit(p->pid(), 0));  // gone
  EXPECT_TRUE(wait_process_exit(0x3FFFFF, 0));  // never existed
}

}  // namespace
}  // namespace velmoth
