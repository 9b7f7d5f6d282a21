// The approval entries in Claude Code's settings.json and Codex's hooks.json, on real files.
#include "agents/approval_hooks.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "agents/claude_settings.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

// Drives install, presence, heal and remove against real settings files and compares what ends up
// on disk. Each function gets the path of the file it works on, so the file is the only state
// passed from one call to the next, and the steps inside a test build on each other. Claude Code's
// approval entries share settings.json with the relay hooks, so the tests also check that neither
// set disturbs the other.
constexpr const char* kExe = "C:\\Apps\\velmoth.exe";

class ApprovalHooksTest : public test::StandinTest {
 protected:
  // Only the folders are made here: install creates a missing file but refuses when the folder
  // around it is missing.
  void SetUp() override {
    std::filesystem::create_directories(machine.host("home/.claude"));
    std::filesystem::create_directories(machine.host("codex"));
  }
  // The win form of a path goes to the code under test, the host form to the test's own reads and
  // writes.
  std::string settings() { return machine.win("home/.claude/settings.json"); }
  std::string hooks() { return machine.win("codex/hooks.json"); }
  std::string settings_text() { return test::read_host(machine.host("home/.claude/settings.json")); }
};

TEST_F(ApprovalHooksTest, InstallCreatesBothFilesAndPresenceFollows) {
  EXPECT_FALSE(claude_approvals_present(settings()));
  EXPECT_FALSE(codex_approvals_present(hooks()));
  ASSERT_TRUE(claude_approvals_install(settings(), kExe).has_value());
  ASSERT_TRUE(codex_approvals_install(hooks(), "C:\\Program Files\\Larkspan\\velmoth.exe").has_value());
  EXPECT_TRUE(claude_approvals_present(settings()));
  EXPECT_TRUE(codex_approvals_present(hooks()));

  // Codex takes one command line, so the path gets forward slashes, and quotes because of its
  // space. Claude Code's entries keep the program and args apart, so that path stays as it is.
  EXPECT_EQ(test::read_host(machine.host("codex/hooks.json")), R"({
  "hooks": {
    "PermissionRequest": [
      {
        "hooks": [
          {
            "type": "command",
            "command": "\"C:/Program Files/Larkspan/velmoth.exe\" hook codex",
            "timeout": 130,
            "statusMessage": "Waiting for Larkspan"
          }
        ]
      }
    ]
  }
}
)");
  const Json s = parse_settings_text(settings_text()).value();
  EXPECT_EQ(
      dump_json(s["hooks"]["PermissionRequest"]),
      R"([{"hooks":[{"type":"command","command":"C:\\Apps\\velmoth.exe","args":["hook","permission"],"timeout":130}]}])");
  EXPECT_EQ(
      dump_json(s["hooks"]["SessionEnd"]),
      R"([{"hooks":[{"type":"command","command":"C:\\Apps\\velmoth.exe","args":["hook","activity"],"async":true,"timeout":5}]}])");

  // Installing again writes nothing; removing takes out only the approval entries.
  const std::string once = settings_text();
  // Adds the relay hooks to the same file. SessionEnd then holds both a relay entry and an
  // approval entry, and removing the approvals must leave the relay one.
  ASSERT_TRUE(claude_install(true, {settings(), machine.win("d/s.json"), "", "", ""}, kExe).has_value());
  ASSERT_TRUE(claude_approvals_install(settings(), kExe).has_value());
  ASSERT_TRUE(claude_approvals_remove(settings()).has_value());
  EXPECT_FALSE(claude_approvals_present(settings()));
  const Json relays = parse_settings_text(settings_text()).value();
  EXPECT_EQ(relays["hooks"].size(), 5u);  // the relay events, each with its own entry
  for (const auto& [event, groups] : relays["hooks"].items())
    EXPECT_TRUE(is_own_hook(groups[0]["hooks"][0])) << event;
  // With the relays gone too, a new approval install has to give the same JSON as the first one
  // did.
  ASSERT_TRUE(claude_uninstall(settings(), machine.win("d/s.json")).has_value());
  ASSERT_TRUE(claude_approvals_install(settings(), kExe).has_value());
  EXPECT_EQ(parse_settings_text(settings_text()).value(), parse_settings_text(once).value());

  ASSERT_TRUE(codex_approvals_remove(hooks()).has_value());
  // Removing the last entry takes the emptied event and "hooks" with it, but the file stays.
  EXPECT_EQ(test::read_host(machine.host("codex/hooks.json")), "{}\n");
}

TEST_F(ApprovalHooksTest, EntriesAreReplacedWholeAndOnlyAFullSetIsHealed) {
  ASSERT_TRUE(claude_approvals_install(settings(), "C:\\Old\\velmoth.exe").has_value());
  Json s = parse_settings_text(settings_text()).value();
  // A changed timeout shows that healing replaces the entire entry, not just its path: 60 goes
  // back to 130.
  s["hooks"]["PermissionRequest"][0]["hooks"][0]["timeout"] = 60;
  test::write_host(machine.host("home/.claude/settings.json"), dump_json(s, 2));

  auto texts = approvals_heal(kExe, settings(), hooks());
  // There is no hooks.json in this test, so no line for Codex is reported.
  EXPECT_EQ(texts, std::vector<std::string>{"approvals: Claude Code hooks now point at this exe"});
  s = parse_settings_text(settings_text()).value();
  EXPECT_EQ(s["hooks"]["PermissionRequest"][0]["hooks"][0]["timeout"], 130);
  EXPECT_EQ(s["hooks"]["Stop"][0]["hooks"][0]["command"], kExe);
  EXPECT_TRUE(approvals_heal(kExe, settings(), hooks()).empty());  // nothing left to change

  // With one event missing the set no longer counts as present, so healing leaves the rest alone,
  // even for a different exe path. An entry taken out by hand is therefore not put back.
  s["hooks"].erase("SessionEnd");
  test::write_host(machine.host("home/.claude/settings.json"), dump_json(s, 2));
  EXPECT_FALSE(claude_approvals_present(settings()));
  EXPECT_TRUE(approvals_heal("C:\\New\\velmoth.exe", settings(), hooks()).empty());
  EXPECT_EQ(parse_settings_text(settings_text()).value(), s);
}

TEST_F(ApprovalHooksTest, RefusalsNameTheirFile) {
  const std::string commented = "{ /* mine */ }";
  test::write_host(machine.host("codex/hooks.json"), commented);
  auto codex = codex_approvals_install(hooks(), kExe);
  ASSERT_FALSE(codex.has_value());
  EXPECT_EQ(codex.error(),
            "Codex's hooks.json is not plain JSON (a comment or a typo?), so Larkspan left it alone. Fix it, "
            "then try "
            "again.");
  EXPECT_EQ(test::read_host(machine.host("codex/hooks.json")), commented);
  // A backup here would mean that the install had begun writing before it checked the text.
  EXPECT_FALSE(test::host_exists(machine.host("codex/hooks.json.velmoth-backup")));

  struct Case {
    const char* text;
    const char* error;
  };
  for (const Case& c :
       {Case{"{\"hooks\": {\"PermissionRequest\": 1}}", "hooks.PermissionRequest is not a list"},
        Case{"\"x\"", "hooks.json is not a JSON object"}}) {
    test::write_host(machine.host("codex/hooks.json"), c.text);
    auto result = codex_approvals_install(hooks(), kExe);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(test::read_host(machine.host("codex/hooks.json")), c.text);
  }

  std::filesystem::remove_all(machine.host("codex"));
  EXPECT_EQ(codex_approvals_install(hooks(), kExe).error(),
            "Codex is not set up on this PC (no .codex folder).");
  EXPECT_TRUE(codex_approvals_remove(hooks()).has_value());  // nothing there: nothing to remove
}

TEST(CodexHooksPath, ComesFromCodexHomeElseTheProfile) {
  platform::set_env("CODEX_HOME", "C:\\ch");
  EXPECT_EQ(codex_hooks_path(), "C:\\ch\\hooks.json");
  // An empty CODEX_HOME counts as not set, so the path falls back to the profile.
  platform::set_env("CODEX_HOME", "");
  platform::set_env("USERPROFILE", "C:\\Users\\me");
  EXPECT_EQ(codex_hooks_path(), "C:\\Users\\me\\.codex\\hooks.json");
  platform::unset_env("CODEX_HOME");
  // Case, slash direction and trailing spaces do not matter, but "hook codex" must follow the exe
  // as words of its own.
  EXPECT_TRUE(is_own_codex_hook(Json::parse(R"({"command":"C:/a/VELMOTH.EXE HOOK CODEX  "})")));
  EXPECT_FALSE(is_own_codex_hook(Json::parse(R"({"command":"velmoth.exe xhook codex"})")));
  // The first argument tells the two sets apart: "hook" marks an approval entry and "--hook" a
  // relay one. Each remover relies on this to leave the other's entries in place.
  EXPECT_TRUE(is_own_approval_hook(Json::parse(R"({"command":"C:\\a\\velmoth.exe","args":["hook","x"]})")));
  EXPECT_FALSE(
      is_own_approval_hook(Json::parse(R"({"command":"C:\\a\\velmoth.exe","args":["--hook","Stop"]})")));
}

}  // namespace
}  // namespace velmoth
