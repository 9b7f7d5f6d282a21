// Conflicting taskbar tools: found by uninstall keys and running executables, logged, and told
// to the user once when no other notice waits.
#include "maint/clash.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/notices.hpp"
#include "platform/registry.hpp"
#include "platform/standin/processes_view_control.hpp"
#include "platform/standin/registry_control.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using Entries = std::vector<ClashEntry>;

// Checks the way from finding other taskbar tools to telling the user. clash_match_tool decides
// about one tool, clash_scan gathers the hits from the registry and the process list, and
// clash_notice_line and clashes_json turn them into text. run_clash_pass then writes the log line
// and, if none is pending, the notice. The scan test feeds the registry and process list with its
// own entries.
TEST(Clash, NoticeLines) {
  struct Case {
    Entries found;
    bool setup_due;
    const char* line;
  };
  // Without setup_due only running tools are named, so StartAllBack, merely installed, gives an
  // empty line. With it the installed ones are named too, and a single running tool is enough for
  // the "running" wording: Windhawk (running) and ExplorerPatcher (installed) "are also running".
  const Case cases[] = {
      {{{"StartAllBack", false}}, false, ""},
      {{{"StartAllBack", false}},
       true,
       "StartAllBack is installed. Two tools that hide the taskbar will fight if both run. Use one."},
      {{{"Windhawk", true}, {"ExplorerPatcher", false}},
       false,
       "Windhawk is also running. Two tools that hide the taskbar will fight. Quit one."},
      {{{"Windhawk", true}, {"ExplorerPatcher", false}},
       true,
       "Windhawk and ExplorerPatcher are also running. Two tools that hide the taskbar will fight. Quit "
       "one."},
      {{{"Seelen UI", false}, {"Windhawk", false}, {"Start11", false}},
       true,
       "Seelen UI, Windhawk and Start11 are installed. Two tools that hide the taskbar will fight if both "
       "run. Use "
       "one."},
  };
  for (const auto& c : cases) EXPECT_EQ(clash_notice_line(c.found, c.setup_due), c.line);
}

TEST(Clash, MatchingATool) {
  // The tools are picked by position, so a change to the order of clash_tools() has to be followed
  // here.
  const auto tools = clash_tools();
  const auto& start11 = tools[4];
  const auto& patcher = tools[3];
  const auto& windhawk = tools[1];
  EXPECT_EQ(clash_match_tool(start11, {"start11_64.exe"}, {}), (ClashEntry{"Start11", true}));
  EXPECT_EQ(clash_match_tool(start11, {"start11svc.exe"}, {}), (ClashEntry{"Start11", true}));
  // ExplorerPatcher counts as installed through its key, and even a process of that name does not
  // set the running flag.
  EXPECT_EQ(clash_match_tool(patcher, {"explorerpatcher.exe"}, {"explorerpatcher"}),
            (ClashEntry{"ExplorerPatcher", false}));  // never running
  // A key name that goes on after the tool's name still counts, while an executable with other
  // letters in front of it does not.
  EXPECT_EQ(clash_match_tool(windhawk, {}, {"windhawk_old"}), (ClashEntry{"Windhawk", false}));
  EXPECT_FALSE(clash_match_tool(windhawk, {"notwindhawk.exe"}, {"{1234-abcd}"}));
}

class ClashScanTest : public test::StandinTest {
 protected:
  // The process source is shared beyond this fixture, so the one in force before the test is put
  // back.
  void TearDown() override { platform::standin::set_simulated_processes(before_); }
  void install(const std::string& key) {
    // The key is seeded without values: its presence alone makes a tool count as installed.
    ASSERT_EQ(platform::standin::registry_seed({{key, nlohmann::ordered_json::object()}}),
              platform::kERROR_SUCCESS);
  }
  void run(const std::string& exe) {
    // The name is captured by value because the source is called later, after run() has returned.
    platform::standin::set_simulated_processes([exe] {
      std::vector<platform::standin::SimulatedProcess> list(1);
      list[0].pid = 4'100'000;
      list[0].image_path = "C:\\Program Files\\Tool\\" + exe;
      return list;
    });
  }
  std::function<std::vector<platform::standin::SimulatedProcess>()> before_ =
      platform::standin::simulated_processes_source();
};

TEST_F(ClashScanTest, InstalledAndRunningToolsGiveTheLogLineAndOneNotice) {
  // Shows that nothing is found at first, so the later hits come from the entries added below.
  EXPECT_EQ(clash_scan(), Entries{});
  EXPECT_EQ(clashes_json({}).dump(), "[]");
  install("HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\StartAllBack_is1");
  install("HKCU\\Software\\ExplorerPatcher");
  run("Windhawk.exe");
  const Entries found = clash_scan();
  // The order is not that of the calls above: Windhawk was added last and comes first.
  EXPECT_EQ(found, (Entries{{"Windhawk", true}, {"StartAllBack", false}, {"ExplorerPatcher", false}}));
  EXPECT_EQ(clashes_json(found).dump(),
            R"([{"name":"Windhawk","running":true},{"name":"StartAllBack","running":false},)"
            R"({"name":"ExplorerPatcher","running":false}])");

  std::filesystem::create_directories(machine.velmoth());
  // With false the notice names only the running Windhawk, while the log line lists all three
  // tools.
  run_clash_pass(found, false);
  const auto notice = read_notice_file(data_folder(), false);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->code, "shell_clash");
  EXPECT_EQ(notice->line, "Windhawk is also running. Two tools that hide the taskbar will fight. Quit one.");
  // A notice already pending stays; the log line is still written.
  run_clash_pass({{"Tessoli", true}}, false);
  EXPECT_EQ(read_notice_file(data_folder(), false)->code, "shell_clash");
  EXPECT_NE(read_notice_file(data_folder(), false)->line.find("Windhawk"), std::string::npos);
  std::ifstream in(machine.velmoth("velmoth.log"));
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("clash: Windhawk (running), StartAllBack, ExplorerPatcher\n"), std::string::npos);
  EXPECT_NE(log.str().find("clash: Tessoli (running)\n"), std::string::npos);
}

}  // namespace
}  // namespace velmoth
