// Named mutexes across threads and processes, and the abandoned-owner rule with a real child
// process that dies holding the mutex.
#include "platform/named_mutex.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "../support/standin_fixture.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"

namespace velmoth::platform {
namespace {

using namespace std::chrono_literals;

// This test program doubles as the child: with VELMOTH_TEST_MUTEX_CHILD="<mode> <name>" set it
// takes the mutex, says "held" and then either ends without releasing it ("die") or waits to
// be killed ("hold").
[[maybe_unused]] const bool g_child = [] {
  const char* spec = std::getenv("VELMOTH_TEST_MUTEX_CHILD");
  if (!spec) return false;
  const std::string text = spec;
  const auto blank = text.find(' ');
  auto m = NamedMutex::open(text.substr(blank + 1));
  if (!m || m->wait(10s) == MutexWait::TimedOut) std::_Exit(2);
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  if (text.substr(0, blank) == "die") std::_Exit(0);  // no release: the mutex is abandoned
  std::this_thread::sleep_for(60s);
  std::_Exit(0);
}();

class NamedMutexTest : public velmoth::test::StandinTest {
 protected:
  Process start_child(const std::string& mode, const std::string& name) {
    set_env("VELMOTH_TEST_MUTEX_CHILD", mode + " " + name);
    auto p = start_process({.program = own_exe_path(), .std_out = StdHandle::Pipe});
    unset_env("VELMOTH_TEST_MUTEX_CHILD");
    EXPECT_TRUE(p);
    EXPECT_EQ(p->stdout_pipe().read(16), "held\n");
    return std::move(*p);
  }
};

TEST_F(NamedMutexTest, OneOwnerAtATimeWithinTheProcess) {
  auto a = NamedMutex::open("Local\\VelMothMigrate");
  auto b = NamedMutex::open("Local\\VelMothMigrate");
  auto other = NamedMutex::open("Local\\Other");
  ASSERT_TRUE(a && b && other);
  EXPECT_EQ(a->wait(0ms), MutexWait::Acquired);
  EXPECT_EQ(b->wait(20ms), MutexWait::TimedOut);
  EXPECT_EQ(other->wait(0ms), MutexWait::Acquired);

  std::thread releaser([&] {
    std::this_thread::sleep_for(30ms);
    a->release();
  });
  EXPECT_EQ(b->wait(10s), MutexWait::Acquired);  // a clean release is not abandoned
  releaser.join();
  EXPECT_FALSE(a->release());
  EXPECT_TRUE(b->release());
}

TEST_F(NamedMutexTest, AnOwnerThatDiesHoldingItLeavesItAbandoned) {
  auto child = start_child("die", "Local\\VelMothMigrate");
  EXPECT_EQ(child.wait(10s), WaitResult::Exited);
  auto m = NamedMutex::open("Local\\VelMothMigrate");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->wait(10s), MutexWait::Abandoned);
  m->release();
  EXPECT_EQ(m->wait(0ms), MutexWait::Acquired);
}

TEST_F(NamedMutexTest, ALiveOwnerInAnotherProcessBlocksUntilKilled) {
  auto child = start_child("hold", "Local\\VelMothMigrate");
  auto m = NamedMutex::open("Local\\VelMothMigrate");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->wait(50ms), MutexWait::TimedOut);
  child.terminate(1);
  EXPECT_EQ(m->wait(10s), MutexWait::Abandoned);
}

}  // namespace
}  // namespace velmoth::platform
