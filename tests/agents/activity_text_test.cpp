// The activity line of a tool use and the shared text helpers, case by case.
#include "agents/activity_text.hpp"

#include <gtest/gtest.h>

namespace velmoth {
namespace {

// One row of the table: `input` is JSON text, parsed before the call, and `want` is the whole line
// expected.
struct DoingCase {
  const char* tool;
  const char* input;
  const char* want;
};

// The rows also fix the edges. An empty first field gives way to the second, quotes around a path
// are dropped, and input that is not an object leaves "Editing " with nothing after it. Tool names
// match by case, so "read" falls through to the general "Using" form.
TEST(ActivityText, DoingTextOfEachToolKind) {
  const DoingCase cases[] = {
      {"Bash", R"({"command":"ls -la"})", "Running ls"},
      {"Bash", R"({"command":"","cmd":"dir"})", "Running dir"},
      {"PowerShell", "{}", "Running a command"},
      {"Bash", R"({"command":"npm test"})", "Running npm test"},
      {"exec_command", R"({"cmd":"cargo build --release"})", "Running cargo build"},
      {"Read", R"({"file_path":"C:\\src\\app\\readme.txt"})", "Reading readme.txt"},
      {"Read", R"({"file_path":"","notebook_path":"a/b/n.ipynb"})", "Reading n.ipynb"},
      {"Read", R"({"file_path":"\"/x/y.ts'"})", "Reading y.ts"},
      {"Edit", "[1,2]", "Editing "},
      {"NotebookEdit", R"({"notebook_path":"nb/a.ipynb"})", "Editing a.ipynb"},
      {"Grep", "null", "Searching the code"},
      {"ToolSearch", "null", "Searching the code"},
      {"Task", "null", "Running an agent"},
      {"spawn_agent", "null", "Running an agent"},
      {"send_message", "null", "Messaging an agent"},
      {"TaskOutput", "null", "Waiting on a task"},
      {"TodoWrite", "null", "Planning"},
      {"WebSearch", "null", "Browsing"},
      {"mcp__claude-in-chrome__click", "null", "Browsing"},
      {"Skill", "null", "Loading a skill"},
      {"AskUserQuestion", "null", "Waiting for you"},
      {"mcp__claude_ai_Linear__list_issues", "null", "Using Linear"},
      {"mcp__my-db__query", "null", "Using my db"},
      {"mcp__claude_ai_claude_ai_x_y", "null", "Using x y"},
      {"mcp__", "null", "Using "},
      {"", "null", "Using "},
      {"read", "null", "Using read"},
  };
  // The input must be valid JSON, since value() is taken unchecked; the tool and input in the
  // message tell which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(doing_text(c.tool, parse_json(c.input).value()), c.want) << c.tool << " " << c.input;
}

// Steps such as cd, export or sleep are passed over for the next command, and "a command" stands
// in when none is left. A subcommand is kept up to 20 characters: the row ending in "t" has 20 and
// keeps it, the one ending in "u" has 21 and loses it. "GIT" is recognised and keeps its spelling,
// while "Git.Exe" keeps its ending, unlike "TOOL.EXE". The last row uses an ideographic space and
// a no-break space as blanks.
TEST(ActivityText, CommandSummaryNamesTheProgramAndKnownSubcommands) {
  const std::pair<const char*, const char*> cases[] = {
      {"cd app && npm run build", "npm run"},
      {"git -C repo status", "git"},
      {"FOO=1 npm test", "a command"},
      {"\"C:\\Tools\\rg.exe\" -n x", "rg"},
      {"Set-Location C:\\x; pwsh -File build.ps1", "pwsh"},
      {"node server.js", "node"},
      {"git status --short", "git status"},
      {"git --no-pager log", "git"},
      {"docker compose up", "docker compose"},
      {"npx tsc.cmd", "npx"},
      {"git abcdefghijklmnopqrstu", "git"},
      {"git abcdefghijklmnopqrst", "git abcdefghijklmnopqrst"},
      {"cd x; export Y=2", "a command"},
      {"", "a command"},
      {"$env:X=1 | Write-Host", "Write-Host"},
      {"TOOL.EXE /q", "TOOL"},
      {"Git.Exe x", "Git.Exe"},
      {"GIT status", "GIT status"},
      {"git \"\"", "git "},
      {"sleep 3\n(make) all", "make"},
      {"\u3000ls\u00a0-l", "ls"},
  };
  for (const auto& [command, want] : cases) EXPECT_EQ(command_summary(command), want) << command;
}

// A title is the first line that is not blank, trimmed, and at most 60 characters long.
TEST(ActivityText, ShortTitleAndMarkers) {
  EXPECT_EQ(short_title("  \n\nFix login\nmore"), "Fix login");
  EXPECT_EQ(short_title("  \n\n  Fix login  \r\nmore"), "Fix login");
  EXPECT_EQ(short_title(" \t "), std::nullopt);
  const std::string sixty(60, 'a');
  EXPECT_EQ(short_title(sixty), sixty);
  // At 61 characters, 59 are kept and the ellipsis makes the sixtieth.
  EXPECT_EQ(short_title(sixty + "b"), std::string(59, 'a') + "\u2026");
  // 30 + 20 + 10 characters make 60, but each of the last ten takes two bytes in UTF-8, 70 in all.
  // A limit counted in bytes would cut this title.
  const std::string wide = std::string(30, 'x') + std::string(20, 'y') +
                           "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";
  EXPECT_EQ(short_title(wide), wide) << "60 characters, more bytes";
  EXPECT_EQ(text_after_marker("a\n*** Update File: docs/x.md\nrest", "*** Update File: "), "docs/x.md");
  EXPECT_EQ(text_after_marker("none", "*** Update File: "), std::nullopt);
  // A marker with nothing after it gives an empty text, which differs from the nullopt of a marker
  // that is not there.
  EXPECT_EQ(text_after_marker("end:", "end:"), "");
}

}  // namespace
}  // namespace velmoth
