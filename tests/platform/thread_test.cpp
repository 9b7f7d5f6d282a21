// The OS's thread names: once the platform's naming is installed, a thread named through base
// carries the head of its name in the OS (Linux keeps 15 bytes).
#include "platform/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/panic.hpp"
#include "base/threads.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace velmoth::platform {
namespace {

std::string os_name_of_this_thread() {
  char name[16] = {};
  return pthread_getname_np(pthread_self(), name, sizeof name) == 0 ? std::string(name) : std::string("?");
}

TEST(ThreadNaming, InstalledNamingReachesTheOs) {
  install_thread_naming();
  std::string os_name;
  auto thread = spawn_thread("velmoth-claude-usage", [&] { os_name = os_name_of_this_thread(); });
  ASSERT_TRUE(thread);
  thread->join();
  EXPECT_EQ(os_name, "velmoth-claude-");
}

TEST(ThreadNaming, TheSnapshotListsThisProcesssThreadsWithTheirDescriptions) {
  install_thread_naming();
  std::atomic<std::uint32_t> tid{0};
  std::atomic<bool> stop{false};
  auto thread = spawn_thread("velmoth-a-rather-long-thread-name", [&] {
    tid = static_cast<std::uint32_t>(::gettid());
    while (!stop.load()) std::this_thread::yield();
  });
  ASSERT_TRUE(thread);
  while (tid.load() == 0) std::this_thread::yield();
  const auto threads = toolhelp_thread_snapshot();
  const auto description = get_thread_description(tid.load());
  stop = true;
  thread->join();
  ASSERT_TRUE(threads);
  EXPECT_TRUE(std::any_of(threads->begin(), threads->end(), [&](const ThreadEntry& t) {
    return t.thread_id == tid.load() && t.owner_process_id == static_cast<std::uint32_t>(::getpid());
  }));
  EXPECT_EQ(description, std::optional<std::u16string>(u"velmoth-a-rather-long-thread-name"));
  // An ended thread cannot be opened. The kernel wakes a joiner as the thread ends, a moment
  // before the thread leaves the process's task list: wait for that.
  const auto task = std::filesystem::path("/proc/self/task") / std::to_string(tid.load());
  while (std::filesystem::exists(task)) std::this_thread::yield();
  EXPECT_EQ(get_thread_description(tid.load()), std::nullopt);
}

// The shared runtime's threads are never joined: one can still be starting, and naming itself,
// while the process exits and its static objects are destroyed.
// The leak check at exit cannot stop a thread that is still running, so what only that thread
// still points at would be reported as lost: its allocations are left out.
void leave_out_of_leak_check() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();
#endif
}

TEST(ThreadNaming, AThreadNamingItselfAsTheProcessExitsIsHarmless) {
  // The child starts afresh with only this test: a child forked from this process would inherit
  // the blocks of the threads earlier tests left running, without the threads, and the leak
  // check would report those.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  install_thread_naming();
  EXPECT_EXIT(
      {
        std::atomic<bool> named{false};
        std::thread([&named] {
          leave_out_of_leak_check();
          for (;;) {
            set_os_thread_name("velmoth-blocking");
            named = true;
          }
        }).detach();
        while (!named.load()) std::this_thread::yield();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmoth::platform
