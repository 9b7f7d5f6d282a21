// Switching services and saving keys through the commands the settings window sends, the
// connection list they show, the Claude connection with Claude Code's settings, and the AI
// notices the vask lists.
#include "services/connect.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "agents/claude_settings.hpp"
#include "platform/env.hpp"
#include "platform/standin/files_control.hpp"
#include "platform/standin/shell_control.hpp"
#include "services/ai_commands.hpp"
#include "services/ai_settings.hpp"
#include "services/connections.hpp"
#include "services/provider_usage.hpp"
#include "services/saved_keys.hpp"
#include "services/service_catalogue.hpp"
#include "support/command_fixture.hpp"

namespace velmoth {
namespace {

// Runs the connect commands on a machine with its own home folder and data folder, so that both
// the replies and the files left behind can be checked.
class Connect : public test::CommandTest {
 protected:
  Connect() {
    std::filesystem::create_directories(machine.host("home"));
    // The home folder has to be known before the commands run, because they look there for Claude
    // Code. init_environment comes after set_env so that it picks up the new value.
    platform::set_env("USERPROFILE", machine.host("home"));
    platform::init_environment();
    change_handlers([](CommandHandlers& h) { install_ai_commands(h); });
  }
  std::string file(const std::string& name) { return test::read_host(data(name)); }
  bool has(const std::string& name) { return std::filesystem::exists(data(name)); }
  std::string home(const std::string& rel) { return machine.host("home/" + rel); }
  // Goes through the connect_key command, so the trimming and the checks of a pasted key are part
  // of what is tested.
  Reply key(const std::string& id, const std::string& text) {
    return call("connect_key", {{"id", id}, {"key", text}});
  }
  // Asks for a new list on each call, so a row shows the state at that moment. An id that is not
  // listed gives null.
  Json row(const std::string& id) {
    const Json list = test::json_of(call("connect_list"));
    for (const auto& r : list["services"])
      if (r["id"] == id) return r;
    return nullptr;
  }
  // Changes the account the test machine runs as. Keys sealed under one name do not open under
  // another.
  void as_user(const std::string& name) {
    std::ofstream(machine.host("machine/session-user"), std::ios::trunc) << name;
  }
  std::vector<std::string> events_named(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& e : sink->events())
      if (e.name == name) out.push_back(e.payload.get<std::string>());
    return out;
  }
};

// The pasted text has spaces and a line end around it, which are cut before the key is saved. The
// mask shows the first three and the last four characters, so this key appears as sk-...xyzA.
TEST_F(Connect, AKeyIsSavedSealedAndShownMasked) {
  const std::string secret = "sk-0123456789abcdefghijklmnopqrstuvwxyzA";  // 40 characters
  EXPECT_EQ(test::json_of(key("deepseek", "  " + secret + "\n")), Json(nullptr));
  // The middle of the key must not be found in the file as plain text.
  EXPECT_EQ(file("secrets.bin").find("0123456789abcdef"), std::string::npos);
  // The switch is stored with the UTC time it was turned on; the fraction of a second is optional.
  EXPECT_TRUE(std::regex_search(file("connections.json"),
                                std::regex(R"("deepseek": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z")")));
  const Json r = row("deepseek");
  EXPECT_EQ(r["key"], "sk-...xyzA");
  EXPECT_EQ(r["on"], true);
  EXPECT_EQ(r["found"], nullptr);
  EXPECT_EQ(dump_json(r["status"]), R"({"state":"pending","text":"Not read yet"})");
  // Exactly one event, with the service's id as its text, tells the window to refresh.
  EXPECT_EQ(events_named("connections"), std::vector<std::string>{"deepseek"});
  EXPECT_EQ(*load_service_key("deepseek"), secret);

  // Switching it off takes the key along.
  EXPECT_EQ(test::json_of(call("connect_set", {{"id", "deepseek"}, {"on", false}})), Json(nullptr));
  // It was the only saved key, so the file itself goes and not just the entry.
  EXPECT_FALSE(has("secrets.bin"));
  EXPECT_EQ(row("deepseek")["key"], nullptr);
  EXPECT_EQ(dump_json(row("deepseek")["status"]), R"({"state":"off"})");
}

TEST_F(Connect, PastedTextsThatAreNoKey) {
  // One character over the 4096 that 4097 exceeds would not be needed to fail the other cases;
  // this text is refused for its length alone.
  const std::string long_key(4097, 'k');
  const struct {
    std::string id, text, error;
  } cases[] = {
      {"deepseek", "abc\tdef", "That does not look like a key"},
      {"deepseek", "abc def", "That does not look like a key"},
      {"deepseek",
       "abc\x01"
       "def",
       "That does not look like a key"},
      {"deepseek", "abc\x7f", "That does not look like a key"},
      {"deepseek", "   ", "That does not look like a key"},
      {"deepseek", long_key, "That does not look like a key"},
      {"claude", "abc", "This service takes no key"},
      {"gcal", "abc", "This service takes no key"},
      {"trading212", ":secret", "Paste the key first"},
      {"anthropic", "", "That does not look like a key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " " + c.text.substr(0, 20));
    EXPECT_EQ(test::error_of(key(c.id, c.text)), c.error);
  }
  // A refused key must leave no trace, so the checks have to come before either file is written.
  EXPECT_FALSE(has("secrets.bin"));
  EXPECT_FALSE(has("connections.json"));
  // xai works with a key, so it cannot be switched on before one is saved.
  EXPECT_EQ(test::error_of(call("connect_set", {{"id", "xai"}, {"on", true}})), "Paste a key first");
  EXPECT_EQ(test::error_of(call("connect_set", {{"id", "nope"}, {"on", true}})), "Unknown service");
}

// A text that starts with a colon changes the secret alone and keeps the saved key: after
// K123:old, pasting :new:er gives K123:new:er. Only the first colon separates, so the secret may
// hold more of them. A new key with nothing after the colon drops the old secret.
TEST_F(Connect, TradingKeyAndSecret) {
  ASSERT_EQ(test::json_of(key("trading212", "K123:old")), Json(nullptr));
  ASSERT_EQ(test::json_of(key("trading212", ":new:er")), Json(nullptr));
  EXPECT_EQ(*load_service_key("trading212"), "K123:new:er");
  ASSERT_EQ(test::json_of(key("trading212", "K9:")), Json(nullptr));
  EXPECT_EQ(*load_service_key("trading212"), "K9:");
  const std::string forty(40, 'T');
  ASSERT_EQ(test::json_of(key("trading212", forty + ":s3cret")), Json(nullptr));
  // The mask is taken from the 40 characters before the colon; masking the whole text would show
  // the end of the secret.
  EXPECT_EQ(row("trading212")["key"], "TTT...TTTT");  // the key part alone
}

TEST_F(Connect, MaskAndSplit) {
  EXPECT_EQ(mask_key("abcdefghijkl"), "...");  // 12 characters show nothing of themselves
  // At 23 characters the key is still hidden completely; the next check shows that parts appear
  // from 24 on.
  EXPECT_EQ(mask_key(std::string(23, 'a')), "...");
  // Characters are counted, not bytes: the text has 1 + 22 + 1 = 24 characters in 26 bytes.
  // Cutting by bytes would show other letters and could split the two-byte one.
  EXPECT_EQ(mask_key("\xC3\xA9" + std::string(22, 'b') + "\xC3\xA9"),
            "\xC3\xA9"
            "bb...bbb\xC3\xA9");
  const struct {
    std::string text;
    // No key means that the split is refused altogether. An absent secret and an empty one after
    // the colon are the same, so "k" and "k:" give equal results.
    std::optional<std::string> key, secret;
  } cases[] = {{"", {}, {}}, {":s", {}, {}}, {"k", "k", {}}, {"k:", "k", {}}, {"k:a:b", "k", "a:b"}};
  for (const auto& c : cases) {
    const auto split = split_key_secret(c.text);
    EXPECT_EQ(split.has_value(), c.key.has_value()) << c.text;
    if (!split) continue;
    EXPECT_EQ(split->key, *c.key);
    EXPECT_EQ(split->secret, c.secret) << c.text;
  }
}

// A reset is refused while the saved keys still open. Once the account has changed, it removes the
// key file and the switches that depended on it, but keeps those that need no key.
TEST_F(Connect, KeysOfAnotherAccountAreReset) {
  as_user("ana");
  ASSERT_EQ(test::json_of(key("xai", std::string(30, 'x'))), Json(nullptr));
  // Saved directly, because connect_key refuses this service; it stands for a sign-in that is not
  // a pasted key.
  ASSERT_TRUE(save_service_key("gcal", R"({"refresh":"r"})"));
  ASSERT_EQ(test::json_of(call("connect_set", {{"id", "github"}, {"on", true}})), Json(nullptr));
  // While the keys still open, nothing is reset.
  EXPECT_EQ(test::error_of(call("connect_reset_keys")), "Your saved keys read again. Nothing was reset.");
  as_user("ben");
  const Json list = test::json_of(call("connect_list"));
  EXPECT_EQ(list["keys_unreadable"], true);
  // Unreadable keys are not a first run: earlier choices are still there, and the list has to tell
  // the two apart.
  EXPECT_EQ(list["first_run"], false);
  EXPECT_EQ(dump_json(row("xai")["key"]), "null");
  EXPECT_EQ(test::json_of(call("connect_reset_keys")), Json(nullptr));
  EXPECT_FALSE(has("secrets.bin"));
  const auto consents = read_consents(connections_json_path());
  // Both layers have to hold a value before the switches inside can be looked at.
  ASSERT_TRUE(consents && *consents);
  EXPECT_EQ((*consents)->on.size(), 1u);  // github stays; xai and gcal went
  EXPECT_TRUE((*consents)->on.contains("github"));
  EXPECT_NE(file("velmoth.log").find("connect: saved keys that would not decrypt were reset"),
            std::string::npos);
  // After the reset the list no longer reports a problem, so a new key can be saved under the
  // current account.
  EXPECT_EQ(test::json_of(call("connect_list"))["keys_unreadable"], false);
}

TEST_F(Connect, AFreshFolderListsEveryServiceOff) {
  std::filesystem::create_directories(home(".claude"));
  // The address is found although Claude is not connected: "found" tells what is on the PC, not
  // what is switched on.
  test::write_host(home(".claude.json"), R"({"oauthAccount":{"emailAddress": "ana@example.test"}})");
  const Json list = test::json_of(call("connect_list"));
  EXPECT_EQ(list["first_run"], true);
  ASSERT_EQ(list["services"].size(), 10u);
  std::string ids;
  for (const auto& r : list["services"]) {
    ids += r["id"].get<std::string>() + " ";
    EXPECT_EQ(dump_json(r["status"]), R"({"state":"off"})");
  }
  // The order is part of what the window shows, so the ids are compared as one text. gcal is not
  // in the list, although it can hold a saved key.
  EXPECT_EQ(ids, "claude codex github copilot gemini deepseek xai trading212 anthropic openai ");
  EXPECT_EQ(list["services"][0]["found"], "ana@example.test");
  EXPECT_EQ(list["services"][1]["found"], nullptr);
  // An empty address is not shown; the plain name takes its place.
  test::write_host(home(".claude.json"), R"({"emailAddress":""})");
  EXPECT_EQ(row("claude")["found"], "Claude Code");
}

// Only an indented user line below github.com: counts, so a login for another host or one at the
// left margin is not taken. Spaces after the colon and quotes around the name are allowed, text
// after the colon is not. An empty name is passed over and the next one is used, which gives
// "cal".
TEST_F(Connect, GithubLoginFromTheCliHostsFile) {
  const struct {
    const char* text;
    std::optional<std::string> user;
  } cases[] = {
      {"github.com:\n    user: 'ana'\n    oauth_token: x\n", "ana"},
      {"github.com:   \n\tuser: \"ben\"\n", "ben"},
      {"ghe.example:\n    user: eve\ngithub.com:\n    git_protocol: https\n", std::nullopt},
      {"github.com:\nuser: top\n", std::nullopt},
      {"github.com:x\n    user: no\n", std::nullopt},
      {"github.com:\n    user: ''\n    user: cal\n", "cal"},
  };
  for (const auto& c : cases) EXPECT_EQ(github_user_in_hosts(c.text), c.user) << c.text;
  // This variable moves the folder where hosts.yml is looked for, here to one in the test's own
  // machine.
  platform::set_env("GH_CONFIG_DIR", machine.win("gh"));
  test::write_host(machine.host("gh/hosts.yml"), "github.com:\n  user: ana\n");
  EXPECT_EQ(find_github_login(), "ana");
  ASSERT_EQ(test::json_of(call("connect_set", {{"id", "github"}, {"on", true}})), Json(nullptr));
  EXPECT_EQ(dump_json(row("github")["status"]), R"({"state":"connected"})");
  // Nothing but the file changes, yet the status turns to an error, so the login is looked up
  // again for each list. The switch itself stays on.
  std::filesystem::remove(machine.host("gh/hosts.yml"));
  EXPECT_EQ(dump_json(row("github")["status"]), R"({"state":"error","text":"Not found on this PC"})");
  // The variable belongs to the whole process and would lead later tests to this folder.
  platform::unset_env("GH_CONFIG_DIR");
}

TEST_F(Connect, ClaudeConnectionInstallsAndChecksTheEntries) {
  // Without Claude Code nothing changes.
  EXPECT_EQ(test::error_of(call("connect_set", {{"id", "claude"}, {"on", true}})),
            "Claude Code is not set up on this PC (no .claude folder).");
  // The refusal comes before the first write, so neither the consent nor the AI switch is left
  // half set.
  EXPECT_FALSE(has("connections.json"));
  EXPECT_FALSE(has("ai.json"));

  std::filesystem::create_directories(home(".claude"));
  // One call writes three places: the hook and status line entries in Claude Code's settings, the
  // switch in ai.json and the consent in connections.json. The checks below look at each of them.
  ASSERT_EQ(test::json_of(call("connect_set", {{"id", "claude"}, {"on", true}})), Json(nullptr));
  const std::string settings = test::read_host(home(".claude/settings.json"));
  EXPECT_NE(settings.find("--hook"), std::string::npos);
  EXPECT_NE(settings.find("--statusline"), std::string::npos);
  EXPECT_TRUE(load_ai_settings().claude);
  EXPECT_NE(file("connections.json").find("\"claude\""), std::string::npos);

  // The entries as the program writes them, then one event removed by hand: the start-up
  // check switches Claude off.
  ASSERT_TRUE(claude_install(true, claude_files(), "C:\\Program Files\\Larkspan\\velmoth.exe"));
  EXPECT_TRUE(claude_hooks_present());
  EXPECT_EQ(dump_json(row("claude")["status"]), R"({"state":"connected"})");
  Json edited = Json::parse(test::read_host(home(".claude/settings.json")));
  // One missing event is enough for the hooks to count as absent, although the other entries are
  // still in place.
  edited["hooks"].erase("SessionEnd");
  test::write_host(home(".claude/settings.json"), dump_json(edited, 2));
  EXPECT_FALSE(claude_hooks_present());
  EXPECT_EQ(dump_json(row("claude")["status"]),
            R"({"state":"error","text":"Not in Claude Code's settings: connect again"})");
  // The check does not put the entry back. It turns the AI switch off, removes the consent and
  // says so in the log.
  connections_apply();
  EXPECT_FALSE(load_ai_settings().claude);
  EXPECT_EQ(file("connections.json").find("\"claude\""), std::string::npos);
  EXPECT_NE(file("velmoth.log").find("connections: Claude is off until Claude Code is connected in Settings"),
            std::string::npos);
}

// The consent file is made to fail on its rename, so the connection cannot be completed. Claude
// Code's settings belong to the user and have to end with exactly the bytes they had before.
TEST_F(Connect, AFailedSwitchPutsClaudeCodesSettingsBack) {
  std::filesystem::create_directories(home(".claude"));
  const std::string before = R"({"model": "opus"})";
  test::write_host(home(".claude/settings.json"), before);
  std::filesystem::create_directories(data(""));
  const auto fault =
      platform::standin::fail_next_rename_onto(machine.win("AppData/Roaming/VelMoth/connections.json"));
  EXPECT_FALSE(test::error_of(call("connect_set", {{"id", "claude"}, {"on", true}})).empty());
  // The fault is taken away before the checks, so that nothing after this point can run into it.
  platform::standin::remove_file_fault(fault);
  EXPECT_EQ(test::read_host(home(".claude/settings.json")), before);
  // The AI switch has to be off as well; otherwise Claude would count as on without a consent.
  EXPECT_FALSE(load_ai_settings().claude);
  EXPECT_FALSE(has("connections.json"));
}

// Switching off touches two files, the switches and the keys. If the switches cannot be saved the
// service stays on, so its key has to stay readable too.
TEST_F(Connect, AFailedSaveOfTheSwitchesKeepsTheRemovedKey) {
  ASSERT_EQ(test::json_of(key("openai", "sk-admin-0123456789abcdefghij")), Json(nullptr));
  const auto fault =
      platform::standin::fail_next_rename_onto(machine.win("AppData/Roaming/VelMoth/connections.json"));
  EXPECT_FALSE(test::error_of(call("connect_set", {{"id", "openai"}, {"on", false}})).empty());
  platform::standin::remove_file_fault(fault);
  EXPECT_EQ(load_service_key("openai"), "sk-admin-0123456789abcdefghij");
}

// A service without a key page and an unknown id both answer null, with no error, and open
// nothing.
TEST_F(Connect, KeyPagesOpenOnlyOverHttps) {
  EXPECT_EQ(test::json_of(call("connect_key_page", {{"id", "codex"}})), Json(nullptr));
  EXPECT_EQ(test::json_of(call("connect_key_page", {{"id", "nope"}})), Json(nullptr));
  EXPECT_TRUE(platform::standin::shell_executed().empty());
  EXPECT_EQ(test::json_of(call("connect_key_page", {{"id", "deepseek"}})), Json(nullptr));
  // Exactly one start is recorded, which shows that the two calls before it added none.
  ASSERT_EQ(platform::standin::shell_executed().size(), 1u);
  EXPECT_TRUE(platform::standin::shell_executed()[0].file.starts_with("https://"));
}

TEST_F(Connect, CardNotesBecomeNotices) {
  // A note is matched as a whole: "Offline" gives a notice, "Offline." does not, nor does
  // "answered 500 twice" or the impossible status 70000. A 401 is for the user to mend by pasting
  // the key again, while a 402 counts as a network cause that is tried again. xAI keeps its own
  // name in the code, but its line says Grok.
  const struct {
    const char* service;
    const char* note;
    const char* code;  // empty: no notice
    const char* line;
    NoticeCause cause;
  } cases[] = {
      {"Codex", "Codex CLI not found", "ai:codex",
       "Codex was not found on this PC. Install it, or switch it off.", NoticeCause::user},
      {"Codex", "Codex did not answer (signed in?)", "ai:codex",
       "Codex is signed out, or its sign-in ran out. Sign in there, then check again.", NoticeCause::user},
      {"Claude", "No reading yet: it comes with Claude Code's next reply", "", "", NoticeCause::user},
      {"Gemini", "Not Found", "ai:gemini", "Gemini was not found on this PC. Install it, or switch it off.",
       NoticeCause::user},
      {"DeepSeek", "DeepSeek answered 402", "ai:deepseek",
       "DeepSeek answered with error 402. Larkspan will try again.", NoticeCause::network},
      {"DeepSeek", "DeepSeek answered 401", "ai:deepseek", "DeepSeek refused the key. Paste it again.",
       NoticeCause::user},
      {"xAI", "Grok answered 401", "ai:xai", "Grok refused the key. Paste it again.", NoticeCause::user},
      {"xAI", "No key stored", "ai:xai", "Grok needs a key. Paste it in Settings.", NoticeCause::user},
      {"DeepSeek", "Offline", "ai:deepseek", "DeepSeek could not be reached. Larkspan will try again.",
       NoticeCause::network},
      {"DeepSeek", "Offline.", "", "", NoticeCause::user},
      {"Copilot", "GitHub answered 404", "", "", NoticeCause::user},
      {"Copilot", "GitHub answered 500 twice", "", "", NoticeCause::user},
      {"Copilot", "GitHub answered 70000", "", "", NoticeCause::user},
      {"Copilot", "", "", "", NoticeCause::user},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    const auto notice = usage_card_notice(c.service, c.note);
    // An empty code stands for no notice, so the loop goes on before the notice is used.
    ASSERT_EQ(notice.has_value(), *c.code != '\0');
    if (!notice) continue;
    EXPECT_EQ(notice->code, c.code);
    EXPECT_EQ(notice->line, c.line);
    EXPECT_EQ(notice->cause, c.cause);
  }
}

TEST_F(Connect, AiStatusReplacesEveryAiNotice) {
  // Sends one round of cards and returns the notice codes in the order of the reply, with a space
  // after each.
  const auto status_of = [&](Json items) {
    std::string codes;
    for (const auto& n : test::json_of(call("ai_status", {{"items", items}})))
      codes += n["code"].get<std::string>() + " ";
    return codes;
  };
  const Json codex_missing = {{"service", "Codex"}, {"note", "Codex CLI not found"}, {"ok", false}};
  EXPECT_EQ(status_of(Json::array({codex_missing})), "ai:codex ");
  // The notice is kept in the shared status as well as returned, so other readers of it see the
  // same thing.
  ASSERT_EQ(services->status.snapshot().size(), 1u);
  // The note text stays the same; ok alone decides, and the notice from the round before is
  // removed.
  Json fine = codex_missing;
  fine["ok"] = true;
  EXPECT_EQ(status_of(Json::array({fine})), "");
  EXPECT_TRUE(services->status.snapshot().empty());
  // An item without its note and ok is answered with an error.
  EXPECT_FALSE(test::error_of(call("ai_status", {{"items", Json::array({{{"service", "x"}}})}})).empty());

  // Claude on: a missing link, or Claude Code gone.
  std::filesystem::create_directories(data(""));
  test::write_host(data("ai.json"), R"({"claude":true,"codex":false})");
  std::filesystem::create_directories(home(".claude"));
  // Claude is on and its folder exists, but no settings were written there, so the missing link
  // adds ai:hook after the card's own notice.
  EXPECT_EQ(status_of(Json::array({codex_missing})), "ai:codex ai:hook ");
  // This works because the folder is empty; remove does not delete a folder with something in it.
  std::filesystem::remove(home(".claude"));
  const Json claude_signed_out = {
      {"service", "Claude"}, {"note", "Claude did not answer (signed in?)"}, {"ok", false}};
  const Json answer = test::json_of(call("ai_status", {{"items", Json::array({claude_signed_out})}}));
  // The signed-out note and the missing folder both concern Claude, but only one notice is given.
  // The missing program wins, since signing in would not help without it.
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0]["line"], "Claude was not found on this PC. Install it, or switch it off.");
  EXPECT_EQ(dump_json(answer[0]["fix"]), R"({"kind":"settings","to":"connections"})");
}

}  // namespace
}  // namespace velmoth
