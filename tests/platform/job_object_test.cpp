// Job objects: ending a job ends its processes and what they started; a process that left the
// job's group is not ended.
#include "platform/job_object.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/process.hpp"

namespace velmoth::platform {
namespace {

// Starts bash with `script` in a group of its own; its first output line lists process ids.
struct Started {
  Process process;
  std::vector<ProcessId> pids;
};
Started start_script(const std::string& script, std::uint32_t flags) {
  StartInfo info;
  info.program = "bash";
  info.args = {"-c", script};
  info.creation_flags = flags;
  info.std_out = StdHandle::Pipe;
  auto p = start_process(info);
  EXPECT_TRUE(p.has_value());
  std::string line;
  while (line.find('\n') == std::string::npos) {
    auto chunk = p->stdout_pipe().read();
    if (!chunk || chunk->empty()) break;
    line += *chunk;
  }
  std::istringstream in(line);
  Started s{std::move(*p), {}};
  for (ProcessId pid = 0; in >> pid;) s.pids.push_back(pid);
  return s;
}

TEST(JobObject, EndsEveryProcessOfTheJobButNotOneThatBrokeAway) {
  auto job = JobObject::create();
  ASSERT_TRUE(job.has_value());
  // A background child, a child in a session of its own, and the shell itself waiting.
  auto s = start_script(
      "sleep 30 & a=$!; setsid sleep 30 & b=$!; "
      // reports once the second has left for its own session
      "until [ \"$(cut -d' ' -f6 /proc/$b/stat)\" = $b ]; do sleep 0.01; done; echo $a $b $$; wait",
      kCREATE_NEW_PROCESS_GROUP);
  ASSERT_EQ(s.pids.size(), 3u);
  ASSERT_TRUE(job->assign(s.process));
  EXPECT_TRUE(job->terminate(1));
  EXPECT_EQ(s.process.wait(std::chrono::seconds(30)), WaitResult::Exited);
  if (auto ended = open_process(s.pids[0])) {
    EXPECT_EQ(ended->wait(std::chrono::seconds(30)), WaitResult::Exited);
  }
  EXPECT_TRUE(process_alive(s.pids[1]));  // escaped: ended here by the test that started it
  if (auto escaped = open_process(s.pids[1])) escaped->terminate();
}

TEST(JobObject, AProcessSharingOurGroupCannotJoin) {
  auto job = JobObject::create();
  ASSERT_TRUE(job.has_value());
  auto s = start_script("echo $$; exec sleep 30", 0);
  EXPECT_FALSE(job->assign(s.process));
  EXPECT_FALSE(job->terminate(1));
  s.process.terminate();
  s.process.wait();
}

}  // namespace
}  // namespace velmoth::platform
