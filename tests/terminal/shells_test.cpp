// Shell discovery, the command line of a new session, and the Git branch of a folder.
#include "terminal/shells.hpp"

#include <gtest/gtest.h>

#include "platform/env.hpp"
#include "platform/pseudo_console.hpp"
#include "support/standin_fixture.hpp"
#include "terminal/git_head.hpp"
#include "terminal/tabs.hpp"

namespace velmoth {
namespace {

class ShellsTest : public test::StandinTest {
 protected:
  void SetUp() override {
    platform::set_env("ProgramFiles", machine.win("pf"));
    platform::set_env("SystemRoot", machine.win("win"));
    // The second entry is quoted because its folder name holds a semicolon. Without the quotes it
    // would be split into two folders, and the `pwsh.exe` a test writes there would not be found.
    platform::set_env("PATH", machine.win("bin1") + ";\"" + machine.win("semi;colon") + "\"");
  }
  void TearDown() override { platform::unset_env("PATH"); }
  // The content is a placeholder: these tests compare paths and command lines and start nothing.
  void file(const std::string& rel) { test::write_host(machine.host(rel), "x"); }
};

TEST(SearchPath, SplitsTheWindowsWay) {
  using V = std::vector<std::string>;
  // Empty entries are dropped: `C:\a;;C:\b;` has four parts between its semicolons, and two of
  // them are empty.
  EXPECT_EQ(split_search_path("C:\\a;;C:\\b;"), (V{"C:\\a", "C:\\b"}));
  EXPECT_EQ(split_search_path("\"C:\\a;b\";C:\\c"), (V{"C:\\a;b", "C:\\c"}));
  EXPECT_EQ(split_search_path(""), V{});
}

TEST(CommandLine, SplitsByWindowsRules) {
  using V = std::vector<std::string>;
  EXPECT_EQ(platform::split_command_line("\"C:\\Program Files\\x.exe\" -a \"b c\""),
            (V{"C:\\Program Files\\x.exe", "-a", "b c"}));
  EXPECT_EQ(platform::split_command_line("C:\\x\\cmd.exe /k \"set A=1&& claude\""),
            (V{"C:\\x\\cmd.exe", "/k", "set A=1&& claude"}));
  // The text reads `p a\\"b c" d\"e f\g`. Two backslashes before a quote give one backslash and
  // open a quoted part, so `a\b c` is one argument. One backslash before a quote gives a plain
  // quote, `d"e`. A backslash before anything else stays as it is.
  EXPECT_EQ(platform::split_command_line("p a\\\\\"b c\" d\\\"e f\\g"), (V{"p", "a\\b c", "d\"e", "f\\g"}));
}

// The steps build on each other. Files are added and never removed, and each new one ranks above
// the shell chosen before it: cmd, Windows PowerShell, PowerShell 7 in Program Files, then
// `pwsh.exe` on PATH. Moving a step changes what the later ones expect.
TEST_F(ShellsTest, DefaultShellAndAgentsPickTheFirstShellFound) {
  const std::string pf = machine.win("pf"), win = machine.win("win");
  platform::set_env("ComSpec", "C:\\cs\\cmd.exe");
  // The variable stops cmd from looking for `codex` in the current folder before PATH. There is no
  // space before `&&`, since cmd would make it part of the value.
  const std::string cmd_agent = "\"C:\\cs\\cmd.exe\" /k \"set NoDefaultCurrentDirectoryInExePath=1&& codex\"";
  EXPECT_EQ(default_shell_command_line(std::nullopt), "\"C:\\cs\\cmd.exe\"");
  EXPECT_EQ(default_shell_command_line("codex"), cmd_agent);
  platform::unset_env("ComSpec");
  // Without `ComSpec` the path is built from `SystemRoot`.
  EXPECT_EQ(default_shell_command_line(std::nullopt), "\"" + win + "\\System32\\cmd.exe\"");
  file("win/System32/WindowsPowerShell/v1.0/powershell.exe");
  const std::string wps = "\"" + win + "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe\"";
  EXPECT_EQ(default_shell_command_line("claude"), wps + " -NoLogo -NoExit -Command claude");
  file("pf/PowerShell/7/pwsh.exe");
  EXPECT_EQ(default_shell_command_line(std::nullopt), "\"" + pf + "\\PowerShell\\7\\pwsh.exe\" -NoLogo");
  file("semi;colon/pwsh.exe");
  EXPECT_EQ(default_shell_command_line("codex"),
            "\"" + machine.win("semi;colon") + "\\pwsh.exe\" -NoLogo -NoExit -Command codex");
  // An agent always runs in the default shell; a shell key must be one found.
  EXPECT_EQ(session_command_line("bash", "codex"),
            "\"" + machine.win("semi;colon") + "\\pwsh.exe\" -NoLogo -NoExit -Command codex");
  // No `bash.exe` has been written yet, so the key is refused instead of falling back to the
  // default shell. The same call succeeds below, once the file exists.
  EXPECT_EQ(session_command_line("bash", std::nullopt), std::unexpected(std::string("unknown shell")));
  // Agent names are compared with their case, so the capital letter is enough for a refusal.
  EXPECT_EQ(session_command_line(std::nullopt, "Claude"), std::unexpected(std::string("unknown agent")));
  file("pf/Git/bin/bash.exe");
  EXPECT_EQ(session_command_line("bash", std::nullopt), "\"" + pf + "\\Git\\bin\\bash.exe\" --login -i");
  // A key picks its own shell even though two `pwsh.exe` files that rank higher are present.
  EXPECT_EQ(session_command_line("powershell", std::nullopt), wps + " -NoLogo");
}

TEST_F(ShellsTest, ShellsAreListedInTheirOrder) {
  platform::unset_env("ComSpec");
  file("bin1/pwsh.exe");
  file("win/System32/WindowsPowerShell/v1.0/powershell.exe");
  std::vector<std::string> got;
  // Key, name and path are joined so that one comparison checks them together with the order. No
  // `bash.exe` was written, so the list must also leave it out.
  for (const auto& s : find_shells()) got.push_back(s.key + "=" + s.name + "=" + s.path);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "pwsh=PowerShell=" + machine.win("bin1") + "\\pwsh.exe",
                     "powershell=Windows PowerShell=" + machine.win("win") +
                         "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe",
                     "cmd=Command Prompt=" + machine.win("win") + "\\System32\\cmd.exe",
                 }));
}

TEST(HeadText, NamesTheBranch) {
  // A branch loses its `refs/heads/` prefix, while another ref keeps its full name. A bare commit
  // id is cut to seven digits. Text with a non-hex letter such as `g`, or with just five digits,
  // is not taken for a commit.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"ref: refs/heads/main\n", "main"},
      {"ref: refs/heads/feature/x", "feature/x"},
      {"ref: refs/remotes/o/m", "refs/remotes/o/m"},
      {"ref: refs/heads/", std::nullopt},
      {"0123456789abcdef0123456789abcdef01234567\n", "0123456"},
      {"0123g56789", std::nullopt},
      {"abc12", std::nullopt},
      {"ref", std::nullopt},
  };
  for (const auto& [head, want] : cases) EXPECT_EQ(branch_of_head(head), want) << head;
}

TEST_F(ShellsTest, BranchWalksUpToTheRepository) {
  test::write_host(machine.host("repo/.git/HEAD"), "ref: refs/heads/main\n");
  std::filesystem::create_directories(machine.host("repo/src/deep"));
  test::write_host(machine.host("repo/.git/worktrees/wt/HEAD"), "ref: refs/heads/topic\n");
  // In a linked worktree `.git` is a file that names the real Git folder, so HEAD is read from
  // there and gives `topic`, not `main`.
  test::write_host(machine.host("wt/.git"), "gitdir: " + machine.host("repo/.git/worktrees/wt") + "\n");
  test::write_host(machine.host("repo/sub/.git"), "not a link");
  // A relative link is resolved from the folder that holds it: from `repo/rel`,
  // `../.git/worktrees/wt` leads to `repo/.git/worktrees/wt`.
  test::write_host(machine.host("repo/rel/.git"), "gitdir: ../.git/worktrees/wt");
  EXPECT_EQ(term_branch(machine.win("repo\\src\\deep")), "main");
  // Folders that do not exist are climbed through like the others until `repo` is reached.
  EXPECT_EQ(term_branch(machine.win("repo\\src\\missing\\folder")), "main");
  EXPECT_EQ(term_branch(machine.win("wt")), "topic");
  EXPECT_EQ(term_branch(machine.win("repo\\rel")), "topic");
  // Climbing on past `repo/sub` would reach `repo/.git` and wrongly answer `main`.
  EXPECT_EQ(term_branch(machine.win("repo\\sub\\x")), std::nullopt);  // stops at the bad link
  // Network paths get no branch, with backslashes or with forward slashes.
  EXPECT_EQ(term_branch("\\\\server\\share\\repo"), std::nullopt);
  EXPECT_EQ(term_branch("//server/share"), std::nullopt);
  EXPECT_EQ(term_branch(machine.win("elsewhere")), std::nullopt);
}

TEST(TabFolder, KeepsADriveRootsBackslash) {
  EXPECT_EQ(tab_folder_form("C:\\work\\\\"), "C:\\work");
  // `C:` without the backslash means the current folder of that drive, not its root, so this one
  // has to stay.
  EXPECT_EQ(tab_folder_form("C:\\"), "C:\\");
  EXPECT_EQ(tab_folder_form("\\"), std::nullopt);
  EXPECT_EQ(tab_folder_form(""), std::nullopt);
}

}  // namespace
}  // namespace velmoth
