// The terminal window's life on the running program: a terminal closed while it is still
// starting leaves the other windows of its browser as they were.
#include <gtest/gtest.h>

#include <string>

#include "e2e/running_program.hpp"

namespace velmoth {
namespace {

// Closed as soon as its window is on the desk (its page not yet there), or as soon as its page
// has loaded (its first tab's shell starting): the dock and the vask still answer, and the next
// window of their browser, the setup window, loads.
TEST(TerminalWindowTest, ClosedWhileStartingLeavesTheDockAndVaskAndTheNextWindowLoads) {
  for (const bool after_page : {false, true}) {
    SCOPED_TRACE(after_page ? "closed once its page had loaded" : "closed as its window appeared");
    e2e::RunningProgram run;
    auto dock = run.attach("https://velmoth.localhost/index.html");
    ASSERT_TRUE(dock) << run.failure;
    auto top = run.attach("https://velmoth.localhost/top.html");
    ASSERT_TRUE(top) << run.failure;
    ASSERT_TRUE(e2e::within([&] {
      const std::string text = run.log();
      return text.find("start: dock shown") != std::string::npos &&
             text.find("start: island shown") != std::string::npos;
    }));
    ASSERT_EQ(e2e::call(*dock, "open_terminal")["ok"], true);
    Json terminal;
    ASSERT_TRUE(rig::wait_until([&] { return (terminal = run.desk_window("Larkspan Terminal")).is_object(); },
                                e2e::kWait, std::chrono::milliseconds(1)));
    if (after_page) {
      ASSERT_TRUE(run.attach("https://velmoth.localhost/terminal.html#")) << run.failure;
    }
    ASSERT_EQ(run.desk({{"action", "close"}, {"hwnd", terminal["hwnd"]}})["ok"], true);
    ASSERT_TRUE(e2e::within([&] { return run.desk_window("Larkspan Terminal").is_null(); }));

    EXPECT_EQ(e2e::call(*dock, "win_build_state")["ok"], true);
    EXPECT_EQ(e2e::call(*top, "win_build_state")["ok"], true);
    ASSERT_EQ(e2e::call(*dock, "open_setup")["ok"], true);
    EXPECT_TRUE(run.attach("https://velmoth.localhost/setup.html#")) << run.failure;
    EXPECT_TRUE(run.alive());
  }
}

}  // namespace
}  // namespace velmoth
