// Processes as Windows shows them, their identities, and the image-name rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/process_identity.hpp"
#include "core/process_names.hpp"
#include "platform/process.hpp"
#include "platform/processes_view.hpp"
#include "platform/session_user.hpp"
#include "platform/standin/browser_install_control.hpp"
#include "platform/standin/processes_view_control.hpp"

namespace velmoth {
namespace {

using namespace platform;

constexpr ProcessId kSimulatedBase = 5'000'000;  // above any host pid_max

// Puts three made-up processes beside the host's real ones: a desktop program, a packaged app that
// is its child and has an app id, and a process of another user, marked by the last flag. TearDown
// restores the earlier source.
class ProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = standin::simulated_processes_source();
    standin::set_simulated_processes([] {
      return std::vector<standin::SimulatedProcess>{
          {kSimulatedBase + 1, 0, "C:\\Windows\\explorer.exe", "", 1'700'000'000'000, false},
          {kSimulatedBase + 2, kSimulatedBase + 1, "C:\\Program Files\\WindowsApps\\Calc\\Calculator.exe",
           "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App", 1'700'000'100'000, false},
          {kSimulatedBase + 3, 0, "C:\\Windows\\System32\\svchost.exe", "", 1'700'000'000'000, true},
      };
    });
  }
  void TearDown() override { standin::set_simulated_processes(saved_); }
  std::function<std::vector<standin::SimulatedProcess>()> saved_;
};

TEST_F(ProcessesTest, SnapshotHoldsThisProcessAndTheSimulatedOnes) {
  const auto snapshot = toolhelp_process_snapshot();
  ASSERT_TRUE(snapshot);
  // Answers an iterator into the snapshot, with end() for a process that is not listed, so callers
  // compare with end() before they dereference.
  const auto find = [&](ProcessId pid) {
    return std::find_if(snapshot->begin(), snapshot->end(),
                        [&](const ProcessEntry& e) { return e.pid == pid; });
  };
  const auto self = find(current_process_id());
  ASSERT_NE(self, snapshot->end());
  EXPECT_EQ(self->exe_file, "test_platform.exe");
  EXPECT_NE(find(self->parent_pid), snapshot->end()) << "the parent is listed too";
  const auto calc = find(kSimulatedBase + 2);
  ASSERT_NE(calc, snapshot->end());
  EXPECT_EQ(calc->exe_file, "Calculator.exe");
  EXPECT_EQ(calc->parent_pid, kSimulatedBase + 1);
}

TEST_F(ProcessesTest, ImagePathsAndAppIds) {
  const std::string own = process_image_path_of(current_process_id());
  EXPECT_TRUE(own.starts_with("C:\\")) << own;
  EXPECT_TRUE(own.ends_with("\\test_platform.exe")) << own;
  EXPECT_EQ(file_name_lower(own), "test_platform.exe");
  EXPECT_EQ(process_image_path_of(kSimulatedBase + 1), "C:\\Windows\\explorer.exe");

  EXPECT_EQ(process_aumid(kSimulatedBase + 2), "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App");
  EXPECT_EQ(process_aumid(kSimulatedBase + 1), std::nullopt) << "desktop app: no package identity";
  EXPECT_EQ(process_aumid(current_process_id()), std::nullopt);

  // Another user's process is refused; no process at all is an invalid parameter.
  const auto other = open_process_query(kPROCESS_QUERY_LIMITED_INFORMATION, false, kSimulatedBase + 3);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), kERROR_ACCESS_DENIED);
  // The path helper turns both failures into an empty string: a refused process here and an
  // unknown id on the next line. Code that has to tell them apart needs the error from
  // open_process_query.
  EXPECT_EQ(process_image_path_of(kSimulatedBase + 3), "");
  EXPECT_EQ(process_image_path_of(kSimulatedBase + 99), "");
  EXPECT_EQ(open_process_query(kPROCESS_QUERY_LIMITED_INFORMATION, false, kSimulatedBase + 99).error(),
            kERROR_INVALID_PARAMETER);
}

TEST_F(ProcessesTest, HandleRightsBufferAndCreationTime) {
  const auto self = open_process_query(kPROCESS_QUERY_LIMITED_INFORMATION, false, current_process_id());
  ASSERT_TRUE(self);
  // Four characters cannot hold a path that ends in "test_platform.exe", so the call has to report
  // the short buffer instead of a cut path.
  char16_t small[4];
  std::uint32_t size = 4, error = 0;
  EXPECT_FALSE(query_full_process_image_name(*self, 0, small, &size, &error));
  EXPECT_EQ(error, kERROR_INSUFFICIENT_BUFFER);

  // Opening with the terminate right alone succeeds. The refusal comes later, from the name query,
  // which needs a query right on the handle.
  const auto terminate_only = open_process_query(kPROCESS_TERMINATE, false, current_process_id());
  ASSERT_TRUE(terminate_only);
  char16_t buffer[1024];
  EXPECT_FALSE(query_full_process_image_name(*terminate_only, 0, buffer, &size, &error));
  EXPECT_EQ(error, kERROR_ACCESS_DENIED);

  const auto created = get_process_creation_ms(*self);
  ASSERT_TRUE(created);
  // Taken after the creation time was read, so it is an upper bound for it.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  EXPECT_GT(*created, 0);
  EXPECT_LE(*created, now);
}

TEST_F(ProcessesTest, RealProcessOfAnotherUserIsRefused) {
  // Changing to another user id needs root on the host, and the change is made by setpriv, so the
  // test is skipped where either is lacking.
  if (!running_as_administrator() || !std::filesystem::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs the administrator to start a process as another user";
  StartInfo info;
  info.program = "C:\\usr\\bin\\setpriv.exe";
  // --clear-groups drops the supplementary groups that the child would otherwise keep from the
  // administrator.
  info.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "cat"};
  info.std_in = StdHandle::Pipe;
  info.std_out = StdHandle::Pipe;
  auto other = start_process(info);
  ASSERT_TRUE(other.has_value());
  // Once a line comes back, setpriv has become "cat" under the other user.
  ASSERT_TRUE(other->stdin_pipe().write("ready\n"));
  // cat echoes its input, so this read blocks until the change of user and program is over.
  // Without it the open below could still meet setpriv running as the administrator.
  ASSERT_EQ(other->stdout_pipe().read(), "ready\n");
  const auto opened = open_process_query(kPROCESS_QUERY_LIMITED_INFORMATION, false, other->pid());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), kERROR_ACCESS_DENIED);
  EXPECT_EQ(process_image_path_of(other->pid()), "");
  const auto snapshot = toolhelp_process_snapshot();
  const auto listed = std::find_if(snapshot->begin(), snapshot->end(),
                                   [&](const ProcessEntry& e) { return e.pid == other->pid(); });
  ASSERT_NE(listed, snapshot->end()) << "listed all the same";
  // The name follows the program now running under that id, not the setpriv.exe that was started.
  EXPECT_EQ(listed->exe_file, "cat.exe");
  // cat would go on waiting for input, so it is ended here.
  other->terminate();
}

TEST_F(ProcessesTest, CpuTimesAndMemoryOfAProcess) {
  const auto self = open_process_query(kPROCESS_QUERY_LIMITED_INFORMATION, false, current_process_id());
  ASSERT_TRUE(self);
  const auto before = get_process_times(*self);
  ASSERT_TRUE(before);
  // Burn CPU until the clock-tick counters move (they count in ticks of 10 ms).
  std::optional<ProcessCpuTimes> after;
  // volatile keeps the compiler from dropping a loop whose result is not used.
  volatile std::uint64_t sink = 0;
  do {
    for (int i = 0; i < 1'000'000; ++i) sink = sink + static_cast<std::uint64_t>(i);
    after = get_process_times(*self);
  } while (after && after->kernel + after->user == before->kernel + before->user);
  ASSERT_TRUE(after);
  // The times count units of 100 ns, so one tick of 10 ms is 100,000 units and a difference
  // between two readings is a multiple of that.
  EXPECT_EQ((after->kernel + after->user - before->kernel - before->user) % 100'000, 0u)
      << "whole 10 ms ticks";
  const auto memory = get_process_memory_info(*self);
  ASSERT_TRUE(memory);
  // One MiB is a low floor that a running test program exceeds. It catches a zero or a figure
  // given in the wrong unit.
  EXPECT_GT(memory->working_set, 1u << 20);

  const auto terminate_only = open_process_query(kPROCESS_TERMINATE, false, current_process_id());
  ASSERT_TRUE(terminate_only);
  EXPECT_FALSE(get_process_times(*terminate_only));
  EXPECT_FALSE(get_process_memory_info(*terminate_only));
}

TEST_F(ProcessesTest, TheWebViewRuntimesProcessesShowAsTheRuntime) {
  // The browser the web-view host starts is this very executable here.
  standin::set_browser_binary(std::filesystem::read_symlink("/proc/self/exe").string());
  const auto snapshot = toolhelp_process_snapshot();
  // Put back straight after the snapshot and before the assertions, so that a failing one does not
  // leave this executable posing as the browser for later tests.
  standin::set_browser_binary(std::nullopt);
  ASSERT_TRUE(snapshot);
  const auto self = std::find_if(snapshot->begin(), snapshot->end(),
                                 [](const ProcessEntry& e) { return e.pid == current_process_id(); });
  ASSERT_NE(self, snapshot->end());
  // The first test of this fixture sees the same process as "test_platform.exe". The name changes
  // here because its image is now the browser binary.
  EXPECT_EQ(self->exe_file, "msedgewebview2.exe");
}

TEST(ExeRules, FileNameAndAppImage) {
  // Both kinds of slash separate folders, and the name starts after the last of either kind.
  EXPECT_EQ(file_name_lower("C:\\Program Files/Mixed\\Sub/APP.Exe"), "app.exe");
  // Lowering is not limited to ASCII: the capital Ö has to become ö.
  EXPECT_EQ(file_name_lower("C:\\Users\\ÄRGER\\ÖL.EXE"), "öl.exe");
  EXPECT_EQ(file_name_lower("plain.exe"), "plain.exe");
  EXPECT_EQ(file_name_lower(""), "");

  struct Case {
    const char* path;
    bool app;
  };
  // Images in the Windows folder are no apps in whatever case they are written, and neither are an
  // empty path, a bare name like "System", a path that ends in a slash, or velmoth.exe itself.
  // Programs under Program Files or a user's own Programs folder are.
  const Case cases[] = {
      {"", false},
      {"C:\\Windows\\System32\\svchost.exe", false},
      {"C:\\WINDOWS\\SYSTEM32\\SVCHOST.EXE", false},
      {"C:\\Windows\\explorer.exe", false},
      {"System", false},
      {"C:\\work\\build\\velmoth.exe", false},
      {"C:\\Program Files\\Editor\\editor.exe", true},
      {"C:\\Users\\me\\AppData\\Local\\Programs\\Chat\\chat.exe", true},
      {"C:\\folder\\", false},
  };
  for (const auto& c : cases) EXPECT_EQ(window_process_info(c.path), c.app) << c.path;
}

}  // namespace
}  // namespace velmoth
