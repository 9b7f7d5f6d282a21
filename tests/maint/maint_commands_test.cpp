// The updates' and diagnostics' commands through the dispatcher: update_restart asks for the
// install only with an update ready; report_build answers from a worker, so the main thread is
// free meanwhile; report_open and report_view act only on a report zip in TEMP.
#include "maint/maint_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "maint/update_state.hpp"
#include "support/command_fixture.hpp"
#include "support/env_var.hpp"

namespace velmoth {
namespace {

using test::error_of;
using test::json_of;

class MaintCommandsTest : public test::CommandTest {
 protected:
  MaintCommandsTest() {
    reset_update_state();
    change_handlers([](CommandHandlers& h) { install_maint_commands(h, "0.1.0"); });
    hooks().shell.exit = [this](int code) { exits.push_back(code); };
  }
  ~MaintCommandsTest() override { reset_update_state(); }
  std::vector<int> exits;
};

TEST_F(MaintCommandsTest, RestartToUpdateNeedsAReadyUpdate) {
  EXPECT_EQ(error_of(call("update_restart")), "No update is ready");
  EXPECT_FALSE(install_on_exit().load());
  EXPECT_TRUE(exits.empty());
  lock_update_state()->pending =
      PendingUpdate{FeedRelease{"0.2.0", "0.1.0", std::nullopt, "", "", Json()}, "bytes"};
  EXPECT_EQ(json_of(call("update_restart")), Json(nullptr));
  EXPECT_TRUE(install_on_exit().load());
  EXPECT_EQ(exits, std::vector<int>{0});
  // A pending update: update_check answers the state without a check.
  lock_update_state()->status = "ready";
  EXPECT_EQ(json_of(call("update_check"))["status"], "ready");
}

TEST_F(MaintCommandsTest, TheReportIsBuiltOffTheCallingThreadAndOpenedOnlyFromTemp) {
  const test::EnvVar temp{"TEMP"};  // the machine's own: the report is left where the machine goes
  std::filesystem::create_directories(machine.host("Temp"));
  temp.set(machine.win("Temp"));
  std::filesystem::create_directories(machine.velmoth());
  std::ofstream(machine.velmoth("velmoth.log")) << "1 started\n";
  test::Caught caught;
  dispatcher->handle_invoke(test::request("report_build", Json::object(), caught));
  const Reply built = caught.wait();
  ASSERT_TRUE(std::holds_alternative<Json>(built)) << error_of(built);
  EXPECT_NE(caught.thread, std::this_thread::get_id()) << "answered from the blocking pool";
  const std::string zip = json_of(built)["zip"];
  EXPECT_TRUE(zip.starts_with(machine.win("Temp"))) << zip;

  platform::standin::clear_shell_executed();
  const std::string elsewhere = machine.win("Larkspan-report-1.zip");
  std::ofstream(machine.host("Larkspan-report-1.zip")) << "zip";
  call("report_open", {{"zip", elsewhere}, {"mail", true}});
  call("report_view", {{"zip", elsewhere}});
  EXPECT_TRUE(platform::standin::shell_executed().empty());
  call("report_open", {{"zip", zip}, {"mail", true}});
  const auto opened = platform::standin::shell_executed();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].file.starts_with("mailto:")) << opened[0].file;
  EXPECT_NE(opened[0].file.find("subject=Larkspan%200.1.0%20problem%20report"), std::string::npos);
}

}  // namespace
}  // namespace velmoth
