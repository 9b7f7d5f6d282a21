// Processes started for real: pipes, waiting with a time-out, exit codes, terminating, and
// how host images appear in Windows form.
#include "platform/process.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "../support/standin_fixture.hpp"
#include "platform/processes_view.hpp"
#include "platform/thread.hpp"

namespace velmoth::platform {
namespace {

using namespace std::chrono_literals;

class ProcessTest : public velmoth::test::StandinTest {};

// The script reads one line, answers on both output streams and exits with 7, so a single run
// covers the three pipes and the exit code.
TEST_F(ProcessTest, RunsAProgramWithPipesAndReportsItsExitCode) {
  StartInfo info;
  info.program = "C:\\bin\\sh.exe";  // the host's /bin/sh
  info.args = {"-c", "read line; echo \"got $line\"; echo oops >&2; exit 7"};
  info.std_in = info.std_out = info.std_err = StdHandle::Pipe;
  info.creation_flags = kCREATE_NO_WINDOW;
  auto p = start_process(info);
  ASSERT_TRUE(p) << p.error();
  ASSERT_TRUE(p->stdin_pipe().write("hello\n"));
  p->stdin_pipe().close();
  // Reading to the end returns once the child has closed its side. The streams can be read one
  // after the other because the five bytes of "oops\n" fit in the pipe's buffer, so the child can
  // finish with stderr unread.
  EXPECT_EQ(p->stdout_pipe().read_all(), "got hello\n");
  EXPECT_EQ(p->stderr_pipe().read_all(), "oops\n");
  EXPECT_EQ(p->wait(), WaitResult::Exited);
  EXPECT_EQ(p->exit_code(), 7u);
  EXPECT_FALSE(p->is_alive());
  EXPECT_FALSE(p->terminate());  // already ended
}

TEST_F(ProcessTest, FindsBareNamesOnPathAndRunsInTheWorkingFolder) {
  std::filesystem::create_directories(machine.host("work"));
  StartInfo info;
  info.program = "pwd.exe";
  info.working_folder = machine.win("work");
  info.std_out = StdHandle::Pipe;
  info.creation_flags = kDETACHED_PROCESS | kCREATE_NEW_PROCESS_GROUP | kCREATE_BREAKAWAY_FROM_JOB;
  auto p = start_process(info);
  ASSERT_TRUE(p) << p.error();
  // The program prints the host's form of the folder followed by a newline. canonical() resolves
  // links on the way to the test folder, which pwd resolves too.
  EXPECT_EQ(p->stdout_pipe().read_all(), std::filesystem::canonical(machine.host("work")).string() + "\n");
  EXPECT_EQ(p->wait(), WaitResult::Exited);
  EXPECT_EQ(p->exit_code(), 0u);

  EXPECT_FALSE(start_process({.program = "C:\\no\\such\\program.exe"}));
  EXPECT_FALSE(start_process({.program = "no-such-program-anywhere.exe"}));
}

TEST_F(ProcessTest, WaitTimesOutAndTerminateSetsTheExitCode) {
  // Thirty seconds is far longer than the test needs, so the child is still running at each check
  // before terminate().
  auto p = start_process({.program = "sleep", .args = {"30"}});
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->wait(20ms), WaitResult::TimedOut);
  EXPECT_TRUE(p->is_alive());
  // A running process has no exit code yet and answers kSTILL_ACTIVE, as GetExitCodeProcess does.
  EXPECT_EQ(p->exit_code(), kSTILL_ACTIVE);
  EXPECT_TRUE(process_alive(p->pid()));
  EXPECT_TRUE(p->terminate(42));
  EXPECT_EQ(p->wait(10s), WaitResult::Exited);
  EXPECT_EQ(p->exit_code(), 42u);
  EXPECT_FALSE(process_alive(p->pid()));
}

TEST_F(ProcessTest, OpensOtherProcessesByIdAndNamesTheirImages) {
  auto child = start_process({.program = "sleep", .args = {"30"}});
  ASSERT_TRUE(child);
  const ProcessId pid = child->pid();

  auto image = process_image_path(pid);
  ASSERT_TRUE(image);
  // The folder is left open because hosts keep sleep in different places. MatchesRegex has to
  // match the whole string, so the drive and the added ".exe" are both checked.
  EXPECT_THAT(*image, testing::MatchesRegex("C:\\\\.*\\\\sleep\\.exe"));
  EXPECT_EQ(process_image_name(pid), "sleep.exe");
  EXPECT_THAT(own_exe_path(), testing::MatchesRegex("C:\\\\.*\\\\test_platform\\.exe"));

  // Created after this process, and not in the future.
  const auto creation_of = [](ProcessId p) -> std::optional<std::int64_t> {
    const auto handle = open_process_query(kPROCESS_QUERY_LIMITED_INFORMATION, false, p);
    return handle ? get_process_creation_ms(*handle) : std::nullopt;
  };
  auto created = creation_of(pid);
  auto ours = creation_of(current_process_id());
  ASSERT_TRUE(created && ours);
  // Both times are rounded to ticks, so a child started right after this process could seem
  // slightly older. Two ticks of slack allow for that.
  EXPECT_GE(*created + 20, *ours);  // clock ticks are 10 ms

  auto opened = open_process(pid);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->is_alive());
  EXPECT_EQ(opened->wait(10ms), WaitResult::TimedOut);
  EXPECT_TRUE(opened->terminate(3));
  EXPECT_EQ(opened->wait(10s), WaitResult::Exited);
  // The child's own handle waits before the lookups by id below: on the host an ended child keeps
  // its id until its parent has waited for it.
  EXPECT_EQ(child->wait(10s), WaitResult::Exited);
  // The 3 given to the other handle does not arrive here. This handle sees a death by signal 9,
  // reported the way a shell does: 128 + 9 = 137.
  EXPECT_EQ(child->exit_code(), 128u + 9u);  // ended by someone else's handle
  EXPECT_FALSE(open_process(pid));
  EXPECT_FALSE(process_image_path(pid));
}

// A failed start says why as GetLastError does; inside a job that forbids breaking away (the
// switch is inherited, as the job is) only a start that asks to break away is refused.
TEST_F(ProcessTest, AFailedStartSaysWhyAndAJobCanForbidBreakingAway) {
  EXPECT_FALSE(start_process({.program = "C:\\no\\such\\program.exe"}));
  EXPECT_EQ(last_start_error(), kERROR_FILE_NOT_FOUND);

  set_env("LARKSPAN_JOB_NO_BREAKAWAY", "1");
  const std::uint32_t flags = kCREATE_NO_WINDOW | kCREATE_NEW_PROCESS_GROUP | kDETACHED_PROCESS;
  auto refused = start_process({.program = "true", .creation_flags = flags | kCREATE_BREAKAWAY_FROM_JOB});
  EXPECT_FALSE(refused);
  EXPECT_EQ(last_start_error(), kERROR_ACCESS_DENIED);
  auto allowed = start_process({.program = "true", .creation_flags = flags});
  // Unset before the first assertion that can leave the test, so that a failure does not carry the
  // switch into later tests.
  unset_env("LARKSPAN_JOB_NO_BREAKAWAY");
  ASSERT_TRUE(allowed) << allowed.error();
  EXPECT_EQ(allowed->wait(10s), WaitResult::Exited);
  // The same flags that were refused above now start, which shows that the switch caused the
  // refusal and not the combination of flags.
  auto free = start_process({.program = "true", .creation_flags = flags | kCREATE_BREAKAWAY_FROM_JOB});
  ASSERT_TRUE(free) << free.error();
  EXPECT_EQ(free->wait(10s), WaitResult::Exited);
}

}  // namespace
}  // namespace velmoth::platform
