// The guard's launcher report, and which process a recorded guard is: only the very process
// that was recorded (same full image path, same creation time) is ever taken for the guard and
// ended by stop_guard.
#include "app/guard.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/hand_over.hpp"
#include "app/program_state.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

// Hands `output` out in pieces of at most `piece` bytes (and of at most what is asked).
ReadSome reader_of(std::string output, std::size_t piece) {
  auto at = std::make_shared<std::size_t>(0);
  return [output = std::move(output), piece, at](std::size_t max) -> std::optional<std::string> {
    const std::size_t n = std::min({piece, max, output.size() - *at});
    std::string out = output.substr(*at, n);
    *at += n;
    return out;
  };
}

TEST(GuardReport, TheFirstLineThatReadsGivesTheNumber) {
  const std::string long_line(9000, 'x');
  struct Case {
    std::string output;
    std::optional<std::uint32_t> pid;
  };
  const Case cases[] = {
      {"guard-pid 42\n", 42},
      {"starting\nguard: something else\nguard-pid 42\n", 42},  // other lines before the report
      {"guard-pid 42   \n", 42},                                // spaces after the number
      {"guard-pid \t+42 \n", 42},
      {"noise\r\nguard-pid 9\r\n", 9},                     // Windows line ends
      {"guard-pid 4x2\nguard-pid abc\nguard-pid 7\n", 7},  // lines with letters skipped
      {"launcher says guard-pid 15\n", 15},                // the text after the mark counts
      {"guard-pid 5", 5},                                  // the last line needs no line end
      {"guard-pid 4294967295\n", 4294967295u},
      {"guard-pid 4294967296\n", std::nullopt},
      {"guard-pid -3\n", std::nullopt},
      {"guard-pid\n", std::nullopt},
      {"guard-pid abc\n", std::nullopt},
      {"", std::nullopt},  // no report at all
      {"ready\nbye\n", std::nullopt},
      {long_line + "guard-pid 3\nguard-pid 8\n", 8},  // a line past the buffer is skipped whole
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{8192}}) {
      SCOPED_TRACE("output \"" + c.output.substr(0, 60) + "\" in pieces of " + std::to_string(piece));
      EXPECT_EQ(read_guard_report(reader_of(c.output, piece)), c.pid);
    }
  }
}

TEST(GuardReport, AReadErrorWithoutANumberIsAFailure) {
  int calls = 0;
  EXPECT_EQ(read_guard_report([&](std::size_t) -> std::optional<std::string> {
              if (calls++ == 0) return std::string("starting\nguard-pi");
              return std::nullopt;
            }),
            std::nullopt);
}

// Processes to take for the guard, or not: real ones, ended and reaped at the end.
class GuardIdentity : public test::StandinTest {
 protected:
  void TearDown() override {
    for (pid_t p : forked_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
    program_state().guard.clear();
  }
  // A process of this very executable (its own creation time): a fork that waits.
  pid_t start_same_executable() {
    const pid_t p = ::fork();
    if (p == 0) {
      for (;;) ::pause();
    }
    forked_.push_back(p);
    return p;
  }
  GuardProcess identity_of(std::uint32_t pid) {
    auto id = identify_process(pid);
    EXPECT_TRUE(id && id->created_ms) << pid;
    return id.value_or(GuardProcess{pid, std::nullopt, {}});
  }
  // Still there and not a zombie: never terminated.
  static bool running(pid_t p) {
    return ::waitpid(p, nullptr, WNOHANG) == 0 && platform::process_alive(static_cast<std::uint32_t>(p));
  }
  std::vector<pid_t> forked_;
};

TEST_F(GuardIdentity, TheRecordedGuardItselfIsEnded) {
  const pid_t guard = start_same_executable();
  EXPECT_EQ(guard_pid_alive(static_cast<std::uint32_t>(guard)), GuardLiveness::ours);
  const GuardProcess recorded = identity_of(static_cast<std::uint32_t>(guard));
  EXPECT_EQ(guard_process_alive(recorded), GuardLiveness::ours);
  program_state().guard.set(recorded);
  stop_guard();
  EXPECT_EQ(::waitpid(guard, nullptr, 0), guard);  // ended by stop_guard
  forked_.clear();
  EXPECT_FALSE(program_state().guard.get().has_value());
  EXPECT_EQ(guard_pid_alive(static_cast<std::uint32_t>(guard)), GuardLiveness::gone);
}

TEST_F(GuardIdentity, AProcessThatIsNotTheRecordedGuardIsNeverEnded) {
  // Same file name as this executable, in another folder.
  const auto own = platform::to_host_path(platform::own_exe_path());
  const auto twin = machine.host("elsewhere") + "/" + std::filesystem::path(own).filename().string();
  std::filesystem::create_directories(machine.host("elsewhere"));
  std::filesystem::copy_file("/bin/sleep", twin);
  auto same_name = platform::start_process({.program = platform::to_windows_path(twin), .args = {"600"}});
  ASSERT_TRUE(same_name) << same_name.error();
  auto other_program = platform::start_process({.program = "sleep", .args = {"600"}});
  ASSERT_TRUE(other_program) << other_program.error();
  const pid_t same_exe = start_same_executable();

  EXPECT_EQ(guard_pid_alive(same_name->pid()), GuardLiveness::gone);
  EXPECT_EQ(guard_pid_alive(other_program->pid()), GuardLiveness::gone);
  EXPECT_EQ(guard_pid_alive(0x3FFFFF), GuardLiveness::gone);  // no such process

  GuardProcess reused_number = identity_of(static_cast<std::uint32_t>(same_exe));
  *reused_number.created_ms -= 5000;  // the number was the guard's, five seconds earlier
  GuardProcess unconfirmed = identity_of(static_cast<std::uint32_t>(same_exe));
  unconfirmed.created_ms.reset();
  const GuardProcess records[] = {identity_of(same_name->pid()), identity_of(other_program->pid()),
                                  reused_number, unconfirmed};
  for (const auto& record : records) {
    SCOPED_TRACE("recorded " + std::to_string(record.pid) + " " + record.image_path);
    EXPECT_NE(guard_process_alive(record), GuardLiveness::ours);
    program_state().guard.set(record);
    stop_guard();
    EXPECT_FALSE(program_state().guard.get().has_value()) << "the record is cleared all the same";
  }
  EXPECT_TRUE(same_name->is_alive());
  EXPECT_TRUE(other_program->is_alive());
  EXPECT_TRUE(running(same_exe));
  same_name->terminate();
  other_program->terminate();
  same_name->wait();
  other_program->wait();
}

TEST_F(GuardIdentity, StopGuardWithoutARecordDoesNothing) {
  const pid_t same_exe = start_same_executable();
  program_state().guard.clear();
  stop_guard();
  EXPECT_TRUE(running(same_exe));
}

}  // namespace
}  // namespace velmoth
