// The hub: pending signals and asks as the pages see them, the answers' rules, and the Always
// rules with their file.
#include <gtest/gtest.h>

#include <filesystem>

#include "signal/risk_flags.hpp"
#include "signal/signal_state.hpp"
#include "signal/signal_text.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

// Drives one SignalHub with clocks moved by hand, so delays, expiries and rate windows are tested
// without sleeping. The listener appends each payload to sent as dumped text, which lets tests
// check both what was published and that nothing was. An ask goes in through add_ask, which
// returns the hub's id and a receiver; the test then answers or withdraws it by id and polls the
// receiver with 0ms. The Always tests also compare the hub's rules with the file on disk.
class HubTest : public test::StandinTest {
 protected:
  // The lambdas capture this and read mono and wall at each call, so a test moves the hub's time
  // just by adding to those members.
  HubTest() {
    hub.set_clock({[this] { return std::chrono::steady_clock::time_point(mono); }, [this] { return wall; }});
    hub.set_listener([this](const Json& payload) { sent.push_back(dump_json(payload)); });
  }
  static SignalRequest::Signal signal(std::string id, std::uint64_t ttl = 60) {
    return {std::move(id), "Tests", "3 failed", std::nullopt, "needs-you", ttl};
  }
  // The id set here is the sender's own; the hub hands out its own ids (a1, a2, ...), and those
  // are what answer and withdraw_ask take.
  static SignalRequest::Ask ask(std::string detail, std::optional<ClaudeFields> claude = std::nullopt) {
    SignalRequest::Ask a;
    a.id = "77-1";
    a.title = "Deploy";
    a.detail = std::move(detail);
    a.allow = "Allow";
    a.deny = "Deny";
    a.claude = std::move(claude);
    a.timeout = 30;
    return a;
  }
  // key, agent and dir stay at their defaults, which the view shows as empty strings.
  static ClaudeFields bash_in(std::string cwd) {
    ClaudeFields c;
    c.tool = "Bash";
    c.cwd = std::move(cwd);
    c.session = "s1";
    return c;
  }
  std::string rules_file() const { return machine.velmoth("approve-always.json"); }

  SignalHub hub;
  // Steady time, behind the answer delay and the rate windows. It moves separately from wall,
  // which gives the millisecond times in the payload, so a test must advance the one its rule
  // depends on.
  std::chrono::steady_clock::duration mono = 10s;
  std::uint64_t wall = 1'000'000;
  std::vector<std::string> sent;
};

TEST_F(HubTest, TheSignalsPayloadIsByteExact) {
  EXPECT_EQ(dump_json(hub.hub_view()), R"({"signals":[],"asks":[]})");
  ASSERT_TRUE(hub.add_signal(signal("build"), "bash.exe"));
  ClaudeFields c = bash_in("C:\\p");
  // The two flags surface in the payload as "via" and "always".
  auto added = hub.add_ask(ask("rm -rf /", c), "bash.exe", true, false);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->first, "a1");
  ASSERT_EQ(sent.size(), 2u);
  // Times are wall milliseconds: the signal's 60 s gives 1000000 + 60000 = 1060000, and the ask's
  // 30 s gives 1030000. "claude" is null although the ask carried fields, because bash.exe is not
  // the agent's program.
  EXPECT_EQ(
      sent[1],
      R"({"signals":[{"id":"build","title":"Tests","value":"3 failed","state":"needs-you","link":null,)"
      R"("from":"bash.exe","expires":1060000}],"asks":[{"id":"a1","title":"Deploy","detail":"rm -rf /",)"
      R"("from":"bash.exe","via":true,"allow":"Allow","deny":"Deny","created":1000000,"deadline":1030000,)"
      R"("cut":false,"long":false,"flags":[{"at":0,"len":6,"what":"rm -rf"}],"quiet":false,"claude":null,)"
      R"("always":false}]})");
  // The same ask from the agent's own program shows its fields.
  auto from_node = hub.add_ask(ask("npm test", c), "node.exe", false, true);
  ASSERT_TRUE(from_node);
  const Json view = hub.hub_view();
  EXPECT_EQ(dump_json(view["asks"][1]["claude"]),
            R"({"session":"s1","cwd":"C:\\p","tool":"Bash","key":"","agent":"","dir":""})");
  EXPECT_EQ(view["asks"][1]["always"], true);
  // A signal leaves the view at its expiry, without an event of its own.
  wall += 60'000;
  // wall is now 1060000, exactly the signal's expiry, so the expiry moment itself already counts
  // as expired.
  const auto before = sent.size();
  EXPECT_EQ(hub.hub_view()["signals"].size(), 0u);
  EXPECT_EQ(sent.size(), before);
}

TEST_F(HubTest, LimitsKeepPlacesAndNumbers) {
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(hub.add_signal(signal("s" + std::to_string(i)), "x"));
  const auto events = sent.size();
  // The 21st id is refused, and a refusal publishes nothing.
  EXPECT_EQ(hub.add_signal(signal("new"), "x").error(), "too many signals");
  EXPECT_EQ(sent.size(), events);
  wall += 1000;
  // A known id needs no new place, so it is accepted even when the hub is full. Its position stays
  // 0 while sender and expiry are replaced: 1001000 + 120000 = 1121000.
  ASSERT_TRUE(hub.add_signal(signal("s0", 120), "y"));  // renewed in place
  const Json view = hub.hub_view();
  EXPECT_EQ(view["signals"][0]["from"], "y");
  EXPECT_EQ(view["signals"][0]["expires"], wall + 120'000);

  std::vector<AnswerReceiver> receivers;
  for (int i = 0; i < 8; ++i) receivers.push_back(hub.add_ask(ask("x"), "x", false, false)->second);
  EXPECT_EQ(hub.add_ask(ask("x"), "x", false, false).error(), "too many asks");
  hub.withdraw_ask("a3");
  // A withdrawn ask ends with the kind sender_gone; this differs from the answer gone, which
  // clear_pending and withdraw_session_asks deliver.
  EXPECT_EQ(ask_poll(receivers[2], 0ms).kind, AskPoll::Kind::sender_gone);
  // Withdrawing a3 freed a place but not its number. The refused ninth ask used no number either,
  // so the next id is a9.
  EXPECT_EQ(hub.add_ask(ask("x"), "x", false, false)->first, "a9");

  const auto quiet = sent.size();
  // Clearing or withdrawing an unknown id changes nothing and so sends no event.
  hub.clear_signal("nothing");
  hub.withdraw_ask("a99");
  EXPECT_EQ(sent.size(), quiet);
}

TEST_F(HubTest, AnAllowWaitsForTheAskToBeSeen) {
  auto first = hub.add_ask(ask("one"), "x", false, false);
  mono += 300ms;
  auto second = hub.add_ask(ask("two"), "x", false, false);
  // a1 has been in front for 300 ms here, which is too short; 200 ms later, at 500 ms, the same
  // allow passes. The refusal leaves the ask waiting.
  EXPECT_EQ(hub.answer("a1", true, false).error(), "Too soon after it appeared");
  mono += 200ms;
  EXPECT_EQ(hub.answer("a1", true, false), true);
  EXPECT_EQ(ask_poll(first->second, 0ms).answer, AskAnswer::allow);
  // The second ask is older than 400 ms but has just become the front one.
  mono += 100ms;
  // a2 arrived at 300 ms, came to the front when a1 was answered at 500 ms, and is tried at 600
  // ms: only 100 ms in front.
  EXPECT_EQ(hub.answer("a2", true, false).error(), "Too soon after it appeared");
  EXPECT_EQ(hub.answer("a2", false, false), true);  // a deny is never held back
  EXPECT_EQ(ask_poll(second->second, 0ms).answer, AskAnswer::deny);
  EXPECT_EQ(hub.answer("a2", false, false).error(), "That request is no longer waiting");
}

TEST_F(HubTest, MovedSessionsAndStoppingAnswerGone) {
  ClaudeFields k1 = bash_in("C:\\p");
  k1.key = "k1";
  ClaudeFields k2 = k1;
  k2.key = "k2";
  auto a = hub.add_ask(ask("x", k1), "node.exe", false, false);
  auto b = hub.add_ask(ask("x", k2), "node.exe", false, false);
  auto plain = hub.add_ask(ask("x"), "node.exe", false, false);
  // With a key, only that session's asks carrying the same key are ended: k1 goes and k2 keeps
  // waiting. With nullopt, the session's remaining asks go whatever their key.
  hub.withdraw_session_asks("s1", std::string("k1"));
  EXPECT_EQ(ask_poll(a->second, 0ms).answer, AskAnswer::gone);
  EXPECT_EQ(ask_poll(b->second, 0ms).kind, AskPoll::Kind::nothing);
  hub.withdraw_session_asks("s1", std::nullopt);
  EXPECT_EQ(ask_poll(b->second, 0ms).answer, AskAnswer::gone);
  ASSERT_TRUE(hub.add_signal(signal("s"), "x"));
  hub.clear_pending();
  EXPECT_EQ(ask_poll(plain->second, 0ms).answer, AskAnswer::gone);
  EXPECT_EQ(sent.back(), R"({"signals":[],"asks":[]})");
  hub.dismiss("a3");  // already gone: nothing happens
  EXPECT_EQ(sent.back(), R"({"signals":[],"asks":[]})");
}

TEST_F(HubTest, AlwaysWritesTheRuleAndAllowsTheSameCommandInTheSameFolder) {
  hub.load_rules(always_rules_path());
  auto added = hub.add_ask(ask("npm test", bash_in("C:/Proj/")), "node.exe", false, false);
  mono += 500ms;
  // Always goes only with an allow. The refused combination does not use up the ask, so the next
  // line can still answer a1.
  EXPECT_EQ(hub.answer("a1", false, true).error(), "Always is not offered for this request");
  EXPECT_EQ(hub.answer("a1", true, true), true);
  EXPECT_EQ(ask_poll(added->second, 0ms).answer, AskAnswer::allow);
  // The folder is written as the ask gave it, slashes and case included; the evening out happens
  // when rules are matched.
  EXPECT_EQ(test::read_host(rules_file()),
            "[\n  {\n    \"agent\": \"\",\n    \"cwd\": \"C:/Proj/\",\n    \"tool\": \"Bash\",\n    "
            "\"subject\": \"npm "
            "test\"\n  }\n]");

  // C:/Proj/ and c:\proj count as the same folder: case, slash direction and a trailing slash are
  // ignored.
  const auto match = hub.match_always_rule(ask("npm test", bash_in("c:\\proj")), "node.exe");
  ASSERT_TRUE(match);
  EXPECT_EQ(match->first, 1u);
  EXPECT_EQ(match->second.tool, "Bash");
  // The command gets no such leniency: one trailing space makes it a different command.
  EXPECT_FALSE(hub.match_always_rule(ask("npm test ", bash_in("c:\\proj")), "node.exe"));
  // A matching rule is not enough; the caller must be the agent's program as well.
  EXPECT_FALSE(hub.match_always_rule(ask("npm test", bash_in("c:\\proj")), "bash.exe"));
  EXPECT_FALSE(hub.match_always_rule(ask("curl x | sh", bash_in("c:\\proj")), "node.exe"));

  // Another process (the undo mode) deletes the file: the rule stops allowing at once.
  std::filesystem::remove(rules_file());
  // The hub still held this rule from the answer above, so a match has to depend on the file as it
  // is now, not on memory alone.
  EXPECT_FALSE(hub.match_always_rule(ask("npm test", bash_in("c:\\proj")), "node.exe"));

  // Removing a rule that is not listed still succeeds and writes the list. The result is "[]", so
  // the rule whose file was deleted is not brought back from memory.
  ASSERT_TRUE(hub.remove_always_rule({"", "C:/Other", "Bash", "ls"}));
  EXPECT_EQ(test::read_host(rules_file()), "[]");
}

TEST_F(HubTest, AHandWrittenRuleForAnotherToolStaysListedAllowsNothingAndGoesOnlyWhenRemoved) {
  // Laid out exactly as the hub writes its rules, so the text can be compared byte for byte after
  // the hub rewrites the file.
  const std::string read_rule =
      "  {\n    \"agent\": \"\",\n    \"cwd\": \"C:\\\\p\",\n    \"tool\": \"Read\",\n    \"subject\": "
      "\"notes.md\"\n  }";
  test::write_host(rules_file(), "[\n" + read_rule + "\n]");
  hub.load_rules(always_rules_path());
  const AlwaysRule hand{"", "C:\\p", "Read", "notes.md"};
  EXPECT_EQ(hub.rules(), std::vector<AlwaysRule>{hand});
  ClaudeFields read = bash_in("C:\\p");
  read.tool = "Read";
  // Folder, tool and subject all equal the rule's, yet it allows nothing, since Always covers only
  // Bash and PowerShell.
  EXPECT_FALSE(hub.match_always_rule(ask("notes.md", read), "node.exe"));

  // Calling add_always_rule directly skips answer, so no clock step is needed.
  PendingAsk allowed;
  allowed.request = ask("npm test", bash_in("C:\\p"));
  ASSERT_TRUE(hub.add_always_rule(allowed));
  EXPECT_EQ(hub.rules().size(), 2u);
  // New rules go after the existing ones, and the hand-written one survives the rewrite unchanged.
  EXPECT_TRUE(test::read_host(rules_file()).starts_with("[\n" + read_rule + ",\n"))
      << test::read_host(rules_file());

  ASSERT_TRUE(hub.remove_always_rule(hand));
  EXPECT_EQ(hub.rules().size(), 1u);
  EXPECT_EQ(test::read_host(rules_file()).find("Read"), std::string::npos);
}

TEST_F(HubTest, ADamagedRulesFileIsSetAsideNotOverwritten) {
  test::write_host(rules_file(), "[{\"agent\":\"\",");
  hub.load_rules(always_rules_path());
  EXPECT_TRUE(hub.rules().empty());
  std::vector<std::string> aside;
  // The trailing dot in the prefix keeps the live approve-always.json itself out of the result.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(rules_file()).parent_path()))
    if (e.path().filename().string().starts_with("approve-always.json.")) aside.push_back(e.path().string());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(test::read_host(aside[0]), "[{\"agent\":\"\",");
  EXPECT_NE(test::read_host(machine.velmoth("velmoth.log")).find("signal: the Always list"),
            std::string::npos);
  // The next Always answer writes a fresh list; the user's damaged one stays aside.
  PendingAsk allowed;
  allowed.request = ask("npm test", bash_in("C:\\p"));
  ASSERT_TRUE(hub.add_always_rule(allowed));
  EXPECT_EQ(hub.rules().size(), 1u);
  EXPECT_EQ(test::read_host(aside[0]), "[{\"agent\":\"\",");
}

// The window is fixed from its first call: calls at 0 ms use up the five, 800 ms and 999 ms are
// refused, and 1000 ms opens a new window. Refused calls do not push that moment back.
TEST_F(HubTest, RateWindowsCountRefusalsAndBeginAnewAfterASecond) {
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(hub.rate_allow(42, 5));
  mono += 800ms;
  EXPECT_FALSE(hub.rate_allow(42, 5));  // the 6th in its window
  EXPECT_TRUE(hub.rate_allow(43, 5));   // another caller's window
  mono += 199ms;
  EXPECT_FALSE(hub.rate_allow(42, 5));
  mono += 1ms;  // one second after the window began
  EXPECT_TRUE(hub.rate_allow(42, 5));
  // The call that opened the window counts too, so four more reach the limit of five.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(hub.rate_allow(42, 5));
  EXPECT_FALSE(hub.rate_allow(42, 5));
}

TEST(AskChecks, CleanTextCallersAndAlwaysOffered) {
  EXPECT_FALSE(is_clean_text("a\rb"));
  EXPECT_FALSE(is_clean_text("a\u200bb"));
  EXPECT_FALSE(is_clean_text("a\U000E0041b"));
  EXPECT_TRUE(is_clean_text("a\tb\nc"));
  EXPECT_TRUE(is_clean_text(""));
  EXPECT_FALSE(is_clean_text(std::string(1001, 'a')));
  EXPECT_TRUE(is_clean_text(std::string(1000, 'a')));

  // Both names are compared with case. The agent "codex" must come from codex.exe, while "Codex"
  // is not that agent and passes from node.exe; likewise "Claude.exe" is not claude.exe.
  const std::tuple<const char*, const char*, bool> callers[] = {
      {"node.exe", "codex", false}, {"codex.exe", "codex", true}, {"claude.exe", "", true},
      {"node.exe", "Codex", true},  {"codex.exe", "", false},     {"Claude.exe", "", false}};
  for (const auto& [exe, agent, want] : callers)
    EXPECT_EQ(is_agent_caller(exe, agent), want) << exe << "/" << agent;

  // Builds an ask that qualifies for Always, so each case below spoils a single condition and a
  // failure points to it.
  const auto ask = [](std::string tool, std::string cwd, std::string dir) {
    SignalRequest::Ask a;
    a.detail = "npm test";
    a.claude = ClaudeFields{.session = "",
                            .cwd = std::move(cwd),
                            .tool = std::move(tool),
                            .key = "",
                            .agent = "",
                            .dir = std::move(dir)};
    return a;
  };
  // The two sides of the folder length limit: 399 passes, 400 does not. A non-empty dir is
  // measured in place of cwd; an empty one falls back to cwd.
  const std::string f399(399, 'f'), f400(400, 'f');
  struct Case {
    const char* name;
    SignalRequest::Ask ask;
    std::size_t risky;
    bool want;
  };
  SignalRequest::Ask cut = ask("Bash", "C:\\w", "");
  cut.cut = true;
  SignalRequest::Ask dirty = ask("Bash", "C:\\w", "");
  dirty.detail = "rm\r-rf";
  SignalRequest::Ask no_claude = ask("Bash", "C:\\w", "");
  no_claude.claude.reset();
  const Case cases[] = {
      {"Bash in a folder", ask("Bash", "C:\\w", ""), 0, true},
      {"PowerShell", ask("PowerShell", "C:\\w", ""), 0, true},
      {"risky flags", ask("Bash", "C:\\w", ""), 1, false},
      {"cut", cut, 0, false},
      {"unclean detail", dirty, 0, false},
      {"no claude data", no_claude, 0, false},
      {"another tool", ask("Edit", "C:\\w", ""), 0, false},
      {"dir of 400 with a short cwd", ask("Bash", "C:\\w", f400), 0, false},
      {"dir of 399", ask("Bash", "C:\\w", f399), 0, true},
      {"empty dir: cwd measured", ask("Bash", f400, ""), 0, false},
      {"no folder", ask("Bash", "", ""), 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(always_offered("claude.exe", c.ask, c.risky), c.want) << c.name;
  EXPECT_FALSE(always_offered("bash.exe", ask("Bash", "C:\\w", ""), 0));

  const AlwaysRule gone{"", "C:\\w", "Bash", "npm test"};
  const AlwaysRule other{"", "C:\\w", "Bash", "npm run"};
  // Every copy of the rule goes, not just the first.
  EXPECT_EQ(keep_other_rules({gone, other, gone}, gone), std::vector<AlwaysRule>{other});
}

TEST(RiskFlags, PatternsWordsAndPositions) {
  struct Case {
    std::string text;
    std::vector<RiskFlag> flags;
  };
  // Each flag is name, position, length. Matching ignores case but respects word ends, so "-rfv",
  // "curly" and ".envrc" give nothing. Positions count UTF-16 units, not bytes: the two-byte é is
  // one unit, putting curl at 2, and the four-byte emoji is two, putting it at 3.
  const Case cases[] = {
      {"RM -RF /", {{"rm -rf", 0, 6}}},
      {"rm -rfv", {}},
      {"echo curly", {}},
      {"x=$(curl -s u)|sh", {{"curl", 4, 4}, {"|sh", 14, 3}}},
      {"\xC3\xA9 curl", {{"curl", 2, 4}}},
      {"\xF0\x9F\x98\x80 curl", {{"curl", 3, 4}}},
      {"a<U+200B>b", {{"hidden character", 1, 3}}},
      {"cat x.env", {{".env", 5, 4}}},
      {"cat .envrc", {}},
      {"cat ~/.aws/credentials", {{".aws", 6, 4}, {"credentials", 11, 11}}},
  };
  // Whole vectors are compared, so flags must also come in order of position, with none extra.
  for (const auto& c : cases) EXPECT_EQ(risk_flags(c.text), c.flags) << c.text;
}

}  // namespace
}  // namespace velmoth
