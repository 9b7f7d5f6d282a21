// The OS's thread names: once the platform's naming is installed, a thread named through base
// carries the head of its name in the OS (Linux keeps 15 bytes).
#include "platform/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "base/panic.hpp"
#include "base/threads.hpp"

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

}  // namespace
}  // namespace velmoth::platform
