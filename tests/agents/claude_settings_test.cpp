// Installing and removing the status line and relay hooks in a real settings.json on disk.
#include "agents/claude_settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

// Installs and removes the status line and relay hooks in a settings.json that may already hold
// the user's own entries, then compares the file's text, not just its meaning. An install puts the
// user's status line in a saved copy and the untouched file in a backup. Removal reads the saved
// copy first and turns to the backup when that is gone, so the tests set up or delete these files
// to choose the path taken.
constexpr const char* kSettingsExe = "C:\\Apps\\Larkspan\\velmoth.exe";

class ClaudeSettingsTest : public test::StandinTest {
 protected:
  void SetUp() override { std::filesystem::create_directories(machine.host("home/.claude")); }
  // The order matters: settings, saved status line, usage record, then the two events logs. An
  // install with false deletes all of these but the settings.
  ClaudeFiles files() {
    return {machine.win("home/.claude/settings.json"), machine.win("data/claude-statusline.json"),
            machine.win("data/claude-usage.json"), machine.win("data/events.jsonl"),
            machine.win("data/events.1.jsonl")};
  }
  std::string settings_host() { return machine.host("home/.claude/settings.json"); }
  std::string backup_host() { return machine.host("home/.claude/settings.json.velmoth-backup"); }
  std::string saved_host() { return machine.host("data/claude-statusline.json"); }
  Json settings() { return parse_settings_text(test::read_host(settings_host())).value(); }
};

TEST_F(ClaudeSettingsTest, InstallKeepsTheUsersFileAndRepointsOurEntries) {
  // Each oddity here has a check below: CRLF line ends, tab indents, no final line end, an old
  // relay entry with its exe in capitals and a timeout of 10, a number of 24 digits, and a price
  // with a trailing zero.
  const std::string original =
      "{\r\n\t\"statusLine\": {\r\n\t\t\"type\": \"command\",\r\n\t\t\"command\": \"bash "
      "~/line.sh\",\r\n\t\t\"padding\": "
      "2\r\n\t},\r\n\t\"hooks\": {\r\n\t\t\"Stop\": [\r\n\t\t\t{\r\n\t\t\t\t\"hooks\": "
      "[\r\n\t\t\t\t\t{\r\n\t\t\t\t\t\t\"type\": "
      "\"command\",\r\n\t\t\t\t\t\t\"command\": \"C:\\\\Old\\\\VELMOTH.EXE\",\r\n\t\t\t\t\t\t\"args\": "
      "[\"--hook\", "
      "\"Stop\"],\r\n\t\t\t\t\t\t\"timeout\": "
      "10\r\n\t\t\t\t\t}\r\n\t\t\t\t]\r\n\t\t\t}\r\n\t\t]\r\n\t},\r\n\t\"big\": "
      "123456789012345678901234,\r\n\t\"price\": 1.50\r\n}";
  test::write_host(settings_host(), original);

  ASSERT_TRUE(claude_install(true, files(), kSettingsExe).has_value());
  const std::string text = test::read_host(settings_host());
  EXPECT_TRUE(text.starts_with("{\r\n\t\"statusLine\": {\r\n\t\t\"type\": \"command\",\r\n")) << text;
  EXPECT_FALSE(text.ends_with("\n"));
  // The first line feed must come right after a carriage return.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
  // The number is too large for a 64-bit integer and would lose digits as a double, so it has to
  // be carried through as text.
  EXPECT_NE(text.find("\"big\": 123456789012345678901234,"), std::string::npos);
  EXPECT_NE(text.find("\"price\": 1.5\r\n"), std::string::npos);
  EXPECT_EQ(test::read_host(backup_host()), original);

  const Json s = settings();
  // Only the command is swapped; the user's padding of 2 stays in the live line as well as in the
  // saved copy.
  EXPECT_EQ(dump_json(s["statusLine"]),
            R"({"type":"command","command":"C:/Apps/Larkspan/velmoth.exe --statusline","padding":2})");
  EXPECT_EQ(test::read_host(saved_host()),
            R"({"statusLine":{"type":"command","command":"bash ~/line.sh","padding":2}})");
  const Json& stop = s["hooks"]["Stop"];
  ASSERT_EQ(stop.size(), 1u);  // the own entry was found: no new group
  // A relay entry that is already there gets the new path and keeps its other fields: the timeout
  // stays 10 and no async is added.
  EXPECT_EQ(
      dump_json(stop[0]["hooks"][0]),
      R"({"type":"command","command":"C:\\Apps\\Larkspan\\velmoth.exe","args":["--hook","Stop"],"timeout":10})");
  std::vector<std::string> events;
  for (const auto& [event, groups] : s["hooks"].items()) events.push_back(event);
  // Stop comes first because it was in the file already; the missing events are added after it.
  EXPECT_EQ(events, (std::vector<std::string>{"Stop", "Notification", "SessionStart", "SessionEnd",
                                              "UserPromptSubmit"}));
  EXPECT_EQ(
      dump_json(s["hooks"]["Notification"][0]),
      R"({"matcher":"permission_prompt|idle_prompt|elicitation_dialog|agent_needs_input","hooks":[{"type":"command","command":"C:\\Apps\\Larkspan\\velmoth.exe","args":["--hook","Notification"],"async":true,"timeout":5}]})");

  // A second install finds nothing to change and leaves the file alone.
  const auto stamp = std::filesystem::last_write_time(settings_host());
  const std::string after_first = test::read_host(settings_host());
  // Setting the file's time back an hour makes a rewrite visible even if it happens within the
  // same clock tick.
  std::filesystem::last_write_time(settings_host(), stamp - std::chrono::hours(1));
  ASSERT_TRUE(claude_install(true, files(), kSettingsExe).has_value());
  EXPECT_EQ(std::filesystem::last_write_time(settings_host()), stamp - std::chrono::hours(1));
  EXPECT_EQ(test::read_host(settings_host()), after_first);

  // Removing puts the user's status line back in its place and takes out a hooks that held only
  // ours; the usage record and the events logs go with it.
  for (const char* name : {"data/claude-usage.json", "data/events.jsonl", "data/events.1.jsonl"})
    test::write_host(machine.host(name), "{}");
  ASSERT_TRUE(claude_install(false, files(), kSettingsExe).has_value());
  for (const char* name : {"data/claude-usage.json", "data/events.jsonl", "data/events.1.jsonl"})
    EXPECT_FALSE(test::host_exists(machine.host(name))) << name;
  // Tabs, line ends and the missing final line end survive the round trip. The price stays 1.5,
  // since removal edits the current file and does not copy the backup over it.
  EXPECT_EQ(test::read_host(settings_host()),
            "{\r\n\t\"statusLine\": {\r\n\t\t\"type\": \"command\",\r\n\t\t\"command\": \"bash "
            "~/line.sh\",\r\n\t\t\"padding\": "
            "2\r\n\t},\r\n\t\"big\": 123456789012345678901234,\r\n\t\"price\": 1.5\r\n}");
  EXPECT_FALSE(test::host_exists(saved_host()));
  EXPECT_EQ(test::read_host(backup_host()), original);  // kept for good
}

TEST_F(ClaudeSettingsTest, MissingFileIsCreatedWithHooksThenStatusLine) {
  ASSERT_TRUE(claude_install(true, files(), "C:\\x\\velmoth.exe").has_value());
  // With no file to take a style from, the text gets two-space indents, plain line feeds and a
  // final one.
  const std::string text = test::read_host(settings_host());
  EXPECT_TRUE(text.starts_with("{\n  \"hooks\": {\n    \"Notification\": [\n")) << text;
  EXPECT_TRUE(
      text.ends_with("  \"statusLine\": {\n    \"type\": \"command\",\n    \"command\": \"C:/x/velmoth.exe "
                     "--statusline\"\n  }\n}\n"))
      << text;
  EXPECT_FALSE(test::host_exists(backup_host()));
  // The null records that the user had no status line, so uninstalling deletes ours and has
  // nothing to restore. There is no backup because there was no file to copy.
  EXPECT_EQ(test::read_host(saved_host()), R"({"statusLine":null})");

  // Uninstall without a saved line removes ours, and the hooks with it.
  ASSERT_TRUE(claude_uninstall(files().settings, files().saved_statusline).has_value());
  EXPECT_EQ(test::read_host(settings_host()), "{}\n");
}

// Our status line already in place: re-pointed, and a missing saved copy is brought back from
// the backup unless the backup holds ours too.
TEST_F(ClaudeSettingsTest, OwnStatusLineIsRepointedAndItsOriginalRecovered) {
  struct Case {
    const char* backup_line;
    const char* saved;
  };
  // In the second row the backup holds our own line. Saving that as the user's would make a later
  // uninstall restore our line, so null is saved.
  const Case cases[] = {
      {R"({"type":"command","command":"mine.sh"})",
       R"({"statusLine":{"type":"command","command":"mine.sh"}})"},
      {R"({"type":"command","command":"C:/Old/velmoth.exe --statusline"})", R"({"statusLine":null})"},
  };
  for (const auto& c : cases) {
    // Without this the second row would find the copy saved by the first and not look in the
    // backup. Removing a file that is not there is no error.
    std::filesystem::remove(saved_host());
    test::write_host(backup_host(), std::string(R"({"statusLine":)") + c.backup_line + "}");
    test::write_host(
        settings_host(),
        R"({"statusLine": {"command": "C:/Old/velmoth.exe --statusline", "type": "command", "padding": 0}})");
    ASSERT_TRUE(claude_install(true, files(), kSettingsExe).has_value());
    EXPECT_EQ(dump_json(settings()["statusLine"]),
              R"({"command":"C:/Apps/Larkspan/velmoth.exe --statusline","type":"command","padding":0})");
    EXPECT_EQ(test::read_host(saved_host()), c.saved);
  }
}

// Whatever the install refuses stays byte for byte as it was, with no backup and no saved line.
TEST_F(ClaudeSettingsTest, RefusedFilesAreNeverTouched) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A status line is accepted only if it can be run as a command, so another type or a blank
  // command is refused. The last two rows have hooks of the wrong shape, which leave no place to
  // add an entry.
  const Case cases[] = {
      {"{\n  // mine\n  \"statusLine\": {\"type\": \"command\", \"command\": \"x\"}\n}",
       "Claude Code's settings.json is not plain JSON (a comment or a typo?), so Larkspan left it alone. Fix "
       "it, then "
       "try again."},
      {"[1, 2]", "settings.json is not a JSON object"},
      {"{\"statusLine\": {\"type\": \"static\", \"text\": \"hi\"}}",
       "Your Claude Code statusLine is not a \"command\" type, so Larkspan cannot run it inside its own. "
       "Larkspan left "
       "settings.json alone."},
      {"{\"statusLine\": {\"type\": \"command\", \"command\": \"  \"}}",
       "Your Claude Code statusLine is not a \"command\" type, so Larkspan cannot run it inside its own. "
       "Larkspan left "
       "settings.json alone."},
      {"{\"hooks\": []}", "\"hooks\" is not an object"},
      {"{\"hooks\": {\"Stop\": {}}}", "hooks.Stop is not a list"},
  };
  for (const auto& c : cases) {
    test::write_host(settings_host(), c.text);
    auto result = claude_install(true, files(), kSettingsExe);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(test::read_host(settings_host()), c.text);
    // The checks must all pass before the first write: neither the backup nor the saved line may
    // exist after a refusal.
    EXPECT_FALSE(test::host_exists(backup_host())) << c.text;
    EXPECT_FALSE(test::host_exists(saved_host())) << c.text;
    (void)claude_install(false, files(), kSettingsExe);  // nothing of ours to take out, or refused
    EXPECT_EQ(test::read_host(settings_host()), c.text);
  }
  std::filesystem::remove_all(machine.host("home/.claude"));
  auto none = claude_install(true, files(), kSettingsExe);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "Claude Code is not set up on this PC (no .claude folder).");
}

// Removing leaves other hooks, takes empty groups and events out only when it emptied them, and
// finds the own status line's original in the backup when the saved copy is gone.
TEST_F(ClaudeSettingsTest, UninstallTakesOutOnlyOurs) {
  // The first Stop group was empty before and stays. The second loses our entry but keeps mine.sh,
  // and the third goes because removing ours emptied it. The SessionEnd entry starts its args with
  // "hook", which makes it an approval entry, so it stays. The status line is still known as ours
  // despite its trailing spaces.
  test::write_host(settings_host(), R"({
  "hooks": {
    "Stop": [
      {"hooks": []},
      {"hooks": [{"type": "command", "command": "C:\\a\\velmoth.exe", "args": ["--hook", "Stop"]},
                 {"type": "command", "command": "mine.sh"}]},
      {"hooks": [{"type": "command", "command": "C:\\a\\velmoth.exe", "args": ["--hook", "Stop"]}]}
    ],
    "SessionEnd": [{"hooks": [{"command": "C:\\a\\velmoth.exe", "args": ["hook", "activity"]}]}]
  },
  "statusLine": {"type": "command", "command": "C:/a/velmoth.exe --statusline  ", "padding": 1},
  "z": 0
})");
  test::write_host(backup_host(), R"({"statusLine": {"type": "command", "command": "mine --x"}})");
  ASSERT_TRUE(claude_uninstall(files().settings, files().saved_statusline).has_value());
  // The line from the backup replaces ours whole, so our padding of 1 does not remain.
  EXPECT_EQ(dump_json(settings()),
            R"({"hooks":{"Stop":[{"hooks":[]},{"hooks":[{"type":"command","command":"mine.sh"}]}],)"
            R"("SessionEnd":[{"hooks":[{"command":"C:\\a\\velmoth.exe","args":["hook","activity"]}]}]},)"
            R"("statusLine":{"type":"command","command":"mine --x"},"z":0})");
}

TEST(QuoteCommand, QuotesOnlyWhatAShellWouldSplitOrExpand) {
  struct Case {
    const char* path;
    const char* command;
  };
  // Backslashes become slashes, then the path picks its quotes. A space, a leading ~ or a
  // non-ASCII letter calls for double quotes. A $ or a backtick calls for single ones, as a shell
  // still expands those inside double quotes. A ' within single quotes is written '\'': close, an
  // escaped quote, open again. The ~ inside PROGRA~1 needs nothing.
  const Case cases[] = {
      {"C:\\PROGRA~1\\LARKSP~1\\velmoth.exe", "C:/PROGRA~1/LARKSP~1/velmoth.exe --statusline"},
      {"C:\\Program Files\\Larkspan\\velmoth.exe", "\"C:/Program Files/Larkspan/velmoth.exe\" --statusline"},
      {"~\\velmoth.exe", "\"~/velmoth.exe\" --statusline"},
      {"C:\\Users\\Zo\xc3\xab\\velmoth.exe", "\"C:/Users/Zo\xc3\xab/velmoth.exe\" --statusline"},
      {"", " --statusline"},
      {"C:\\a$b\\velmoth.exe", "'C:/a$b/velmoth.exe' --statusline"},
      {"C:\\it's `x`\\velmoth.exe", "'C:/it'\\''s `x`/velmoth.exe' --statusline"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_command(c.path, "--statusline"), c.command) << c.path;
  EXPECT_EQ(short_path("C:\\Program Files\\x.exe"), "C:\\Program Files\\x.exe");  // no 8.3 names here
}

TEST(OwnEntries, AreKnownByTheirCommand) {
  // The exe name is compared without case and must end the command, so velmoth.exe.bak is not
  // ours. The first argument must be "--hook".
  EXPECT_TRUE(is_own_hook(Json::parse(R"({"command":"C:\\X\\VelMoth.EXE","args":["--hook"]})")));
  EXPECT_FALSE(is_own_hook(Json::parse(R"({"command":"C:\\X\\velmoth.exe","args":["hook","activity"]})")));
  EXPECT_FALSE(is_own_hook(Json::parse(R"({"command":"C:\\X\\velmoth.exe.bak","args":["--hook"]})")));
  // Quotes around the path and white space at the end are allowed, but any further argument makes
  // it someone else's line.
  EXPECT_TRUE(is_own_statusline(Json::parse(R"({"command":"\"C:/a b/VELMOTH.exe\" --statusline \n"})")));
  EXPECT_FALSE(is_own_statusline(Json::parse(R"({"command":"velmoth.exe --statusline x"})")));
  // The command comes back untrimmed, while the type must be exactly "command", case included.
  EXPECT_EQ(statusline_command(Json::parse(R"({"type":"command","command":" a "})")), " a ");
  EXPECT_EQ(statusline_command(Json::parse(R"({"type":"Command","command":"a"})")), std::nullopt);
}

}  // namespace
}  // namespace velmoth
