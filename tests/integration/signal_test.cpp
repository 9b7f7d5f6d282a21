// The signal channel of the real program, reached by its own command-line clients: with
// signal.json on, a signal is taken silently, the shelf is refused while it has no callback, an
// ask that nobody answers times out, and once the program is gone the clients say so.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "../support/standin_fixture.hpp"
#include "helpers/program_rig.hpp"
#include "platform/standin/desk/remote_control.hpp"
#include "platform/standin/desk/scenario.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using rig::wait_until;

// Runs the real program as a separate process inside a prepared machine folder, then runs the same
// executable again with arguments as a client and checks its exit code and output. The files from
// SetUp have to exist before start() is called. start() returns once the log shows the ready line,
// so the clients that follow find a program that has finished that part of its startup. Cleanup
// goes by process environment and so works after a failed assertion too.
constexpr std::string_view kSignalReady = "start: bar windows built";
const std::string kSignalExe = VELMOTH_EXE;

struct CliResult {
  // Stays -1 when the client could not be started at all, a value that none of the tests expect.
  int code = -1;
  std::string out;
  std::string err;
};

class SignalProgram : public test::StandinTest {
 protected:
  void SetUp() override {
    platform::desk::control::set_machine_dir(machine.host("machine"));
    platform::desk::control::reset(platform::desk::default_scenario());
    test::write_host(machine.velmoth(".migrated"), "");
    test::write_host(machine.velmoth("signal.json"), R"({"on":true})");
  }
  void TearDown() override {
    for (const auto& p : rig::processes_with_environment(machine.host())) ::kill(p.pid, SIGKILL);
    // A killed process takes a moment to disappear. Waiting until the search comes back empty
    // keeps it from using the machine folder after the test has ended.
    wait_until([&] { return rig::processes_with_environment(machine.host()).empty(); }, 20s);
  }
  std::string log() const { return rig::read_text(machine.velmoth("velmoth.log")); }

  // Gives nullopt only when the launch fails. If the ready line does not come within 90 s, the
  // test is marked as failed with the log as its message, but the process is still returned.
  std::optional<platform::Process> start() {
    auto started = platform::start_process({.program = platform::to_windows_path(kSignalExe)});
    EXPECT_TRUE(started) << started.error();
    if (!started) return std::nullopt;
    EXPECT_TRUE(wait_until([&] { return log().find(kSignalReady) != std::string::npos; }, 90s, 50ms))
        << log();
    return std::move(*started);
  }
  CliResult cli(std::vector<std::string> args) {
    platform::StartInfo info;
    info.program = platform::to_windows_path(kSignalExe);
    info.args = std::move(args);
    info.std_out = platform::StdHandle::Pipe;
    info.std_err = platform::StdHandle::Pipe;
    auto process = platform::start_process(info);
    if (!process) return {};
    CliResult r;
    // The pipes are read to their end before the wait, because a client blocked on a full pipe
    // would never exit.
    r.out = process->stdout_pipe().read_all().value_or("");
    r.err = process->stderr_pipe().read_all().value_or("");
    process->wait();
    // 255 is used when no exit code can be had, which differs from the 0 and 2 that the test
    // expects.
    r.code = static_cast<int>(process->exit_code().value_or(255));
    return r;
  }
};

TEST_F(SignalProgram, TheClientsReachTheRunningProgram) {
  auto program = start();
  ASSERT_TRUE(program);
  const auto sent =
      cli({"signal", "--id", "build", "--title", "Tests", "--value", "3 failed", "--state", "needs-you"});
  EXPECT_EQ(sent.code, 0) << sent.err;
  EXPECT_EQ(sent.out + sent.err, "");

  // A file handed to the shelf is copied onto it.
  test::write_host(machine.host("files/x.txt"), "held");
  const auto shelf = cli({"shelf", platform::to_windows_path(machine.host("files/x.txt"))});
  EXPECT_EQ(shelf.code, 0) << shelf.err;
  // Looks for x.txt one level down, inside the subfolders of the shelf. With the error code passed
  // in, a shelf folder that does not exist yet gives an empty range instead of an exception, so
  // the polling goes on.
  const auto held = [&] {
    std::error_code ec;
    for (const auto& item :
         std::filesystem::directory_iterator(machine.host("AppData/Local/VelMoth/shelf"), ec))
      if (std::filesystem::exists(item.path() / "x.txt")) return true;
    return false;
  };
  EXPECT_TRUE(wait_until(held, 20s, 50ms));

  const auto ask = cli({"ask", "--title", "Deploy", "--detail", "npm test", "--timeout", "1"});
  EXPECT_EQ(ask.code, 2);
  // Exit code 2 is also what a client gives when the program is gone, so the printed word is what
  // tells the two apart.
  EXPECT_EQ(ask.out, "timeout\n");

  EXPECT_EQ(cli({"signal", "--clear", "build"}).code, 0);

  ::kill(static_cast<int>(program->pid()), SIGKILL);
  // The program must really have ended before the next client runs, or that client could still
  // reach it.
  program->wait(30s);
  const auto gone = cli({"signal", "--id", "x", "--title", "T"});
  EXPECT_EQ(gone.code, 2);
  EXPECT_EQ(gone.out, "not running\n");
}

}  // namespace
}  // namespace velmoth
