// Thread names: the registry keeps the full name; the OS hears of it only through the hook
// the platform installs.
#include "base/threads.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/panic.hpp"

namespace velmoth {
namespace {

std::vector<std::string> g_told;  // written and read on the test's thread and the joined one
void record(const std::string& name) { g_told.push_back(name); }

TEST(ThreadNames, TheOsIsToldThroughTheInstalledHookOnlyAndTheRegistryKeepsTheFullName) {
  g_told.clear();
  set_os_thread_namer(nullptr);
  std::string seen;
  auto unhooked = spawn_thread("velmoth-unhooked-long-name", [&] { seen = current_thread_name(); });
  ASSERT_TRUE(unhooked);
  unhooked->join();
  EXPECT_EQ(seen, "velmoth-unhooked-long-name");
  EXPECT_TRUE(g_told.empty());

  set_os_thread_namer(&record);
  auto hooked = spawn_thread("velmoth-hooked", [&] { seen = current_thread_name(); });
  ASSERT_TRUE(hooked);
  hooked->join();
  set_os_thread_namer(nullptr);
  EXPECT_EQ(seen, "velmoth-hooked");
  EXPECT_EQ(g_told, std::vector<std::string>{"velmoth-hooked"});
}

}  // namespace
}  // namespace velmoth
