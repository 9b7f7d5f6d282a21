// Process inspection, against real processes of the stand-in coding agent.
#include "agents/process_inspection.hpp"

#include <gtest/gtest.h>

#include "agent_process.hpp"
#include "core/windows_build.hpp"
#include "platform/env.hpp"
#include "platform/standin/registry_control.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

// Checks the helpers that inspect processes: the Windows build number, a snapshot of running
// processes with the folder and command line of one of them, and the path and tree functions. The
// first two tests run on the fixture's machine, where the test itself sets the environment and
// registry or starts real processes. The last test passes plain values in and needs no fixture.
// Expected results sit in tables or beside the call, so a changed rule shows up as one failing
// row.
class ProcessInspectionTest : public test::StandinTest {};

TEST_F(ProcessInspectionTest, WindowsBuildFromTheOverrideOrTheRegistry) {
  // Takes JSON instead of a string so that a row can also store a number, as the last one does.
  const auto seed = [](const nlohmann::ordered_json& value) {
    platform::standin::registry_seed(
        {{"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", {{"CurrentBuildNumber", value}}}});
  };
  struct Case {
    std::optional<const char*> env;
    nlohmann::ordered_json registry;
    std::uint32_t want;
  };
  // An override that parses as an unsigned 32-bit number wins, even when it is 0; surrounding
  // whitespace and a plus sign are accepted. Anything else falls back to the registry: 4294967296
  // is one too large and gives 19045, while 4294967295 is taken. A registry value that cannot be
  // used gives 0.
  const Case cases[] = {
      {" 22000\t", "19045", 22000},
      {"+22621", "19045", 22621},
      {"0", "19045", 0},
      {"-1", "19045", 19045},
      {"+", "19045", 19045},
      {"", "19045", 19045},
      {"22000a", "19045", 19045},
      {"4294967296", "19045", 19045},
      {"4294967295", "19045", 4294967295u},
      {std::nullopt, "22621", 22621},
      {std::nullopt, " 22621 ", 22621},
      {std::nullopt, "000000000022621", 22621},  // 15 characters fit
      {std::nullopt, "0000000000022621", 0},     // 16 do not
      {std::nullopt, "build", 0},
      {std::nullopt, 22621, 0},  // a DWORD, not a string
  };
  for (const auto& c : cases) {
    // The variable outlives a round, so each row has to set or clear it; otherwise the unset rows
    // would read the previous row's value.
    if (c.env)
      platform::set_env("LARKSPAN_BUILD", *c.env);
    else
      platform::unset_env("LARKSPAN_BUILD");
    seed(c.registry);
    EXPECT_EQ(windows_build(), c.want) << (c.env ? *c.env : "(unset)") << " / " << c.registry.dump();
  }
  platform::unset_env("LARKSPAN_BUILD");
}

TEST_F(ProcessInspectionTest, SnapshotNamesAndParametersOfRunningAgents) {
  const std::string bin = machine.host("bin");
  const std::string arg = "two words \"quoted\"";
  test::AgentProcess claude(bin, "Claude", {arg});
  test::AgentProcess long_line(bin, "node", {std::string(5000, 'x')});
  test::AgentProcess ended(bin, "codex", {});
  // Kept from before the end, because the checks below ask for this process once it is gone.
  const std::uint32_t ended_pid = ended.pid();
  ended.end();

  // Taken after one process has ended and while the other two still run, so the table must hold
  // exactly those two of the three.
  const ProcessTable table = process_snapshot();
  ASSERT_TRUE(table.contains(claude.pid()));
  EXPECT_EQ(table.at(claude.pid()).image, "claude.exe");
  EXPECT_EQ(table.at(long_line.pid()).image, "node.exe");
  EXPECT_FALSE(table.contains(ended_pid));

  const std::string folder = platform::to_windows_path(bin) + "\\";
  const auto params = process_cwd_and_cmdline(claude.pid());
  ASSERT_TRUE(params);
  EXPECT_EQ(params->folder, folder);
  // The program path stands bare, while the argument is wrapped in quotes because of its space and
  // its inner quotes get a backslash.
  EXPECT_EQ(params->command_line,
            platform::to_windows_path(bin + "/Claude") + " \"two words \\\"quoted\\\"\"");

  // At two bytes per UTF-16 character, 5000 characters make 10000 bytes. Only the command line is
  // lost; the folder is still reported.
  const auto long_params = process_cwd_and_cmdline(long_line.pid());
  ASSERT_TRUE(long_params);
  EXPECT_EQ(long_params->folder, folder);
  EXPECT_EQ(long_params->command_line, "") << "longer than 8192 bytes: empty, not cut";

  EXPECT_EQ(process_cwd_and_cmdline(ended_pid), std::nullopt);
  EXPECT_EQ(process_cwd_and_cmdline(0), std::nullopt);
}

TEST(ProcessPaths, FolderNamesKeysAndTreeWalks) {
  const std::pair<const char*, const char*> names[] = {
      {"C:\\work\\repo\\", "repo"}, {"C:/work/repo", "repo"}, {"C:\\", "C:"}, {"", ""}, {"repo", "repo"}};
  for (const auto& [path, want] : names) EXPECT_EQ(folder_name(path), want) << path;
  // A capital sigma at the end of a word becomes ς, not σ, so lowering letter by letter would fail
  // here.
  EXPECT_EQ(folder_name_lower("C:\\Work\\ΟΔΟΣ"), "οδος");
  const std::pair<const char*, const char*> keys[] = {{"C:/Work/Repo/", "c:\\work\\repo"},
                                                      {"c:\\work\\repo", "c:\\work\\repo"},
                                                      {"C:\\", "c:"},
                                                      {"D:/Src//", "d:\\src"},
                                                      {"", ""}};
  for (const auto& [path, want] : keys) EXPECT_EQ(normalise_path_slashes(path), want) << path;
  // The second argument is already a normalised key, while the path in the braces is normalised
  // before comparing. Repo2 shows that a shared prefix is not a match.
  EXPECT_TRUE(same_process_path(true, "c:\\work\\repo", {"C:/Work/Repo/", true}));
  EXPECT_FALSE(same_process_path(false, "c:\\work\\repo", {"C:/Work/Repo/", true}));
  EXPECT_FALSE(same_process_path(true, "c:\\work\\repo", {"C:/Work/Repo2", true}));

  const std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> children = {{10, {10, 11, 12}},
                                                                                  {11, {13}}};
  const auto walk = [&](std::vector<std::uint32_t> level, std::uint32_t root) {
    std::vector<std::uint32_t> out;
    auto it = process_tree_iter(level, children, root);
    while (auto id = it.next()) out.push_back(*id);
    return out;
  };
  // The walk yields the children of the given ids, not the ids themselves, and leaves out the
  // root: 10 lists 10, 11 and 12, so 11 and 12 remain. It goes one level down, so 13 is absent.
  EXPECT_EQ(walk({10}, 10), (std::vector<std::uint32_t>{11, 12})) << "the shell listed as its own child";
  // 99 and 12 have no entry and add nothing; 11 gives 13.
  EXPECT_EQ(walk({11, 99, 12}, 10), (std::vector<std::uint32_t>{13}));
  EXPECT_TRUE(walk({99}, 10).empty());
}

}  // namespace
}  // namespace velmoth
