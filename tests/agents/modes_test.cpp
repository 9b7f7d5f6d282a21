// The agents' process modes run as real processes of the built executable: the hook relay, the
// status line, the approvals repair and the undo.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "agents/hook_relay.hpp"
#include "agents/settings_file.hpp"
#include "agents/statusline.hpp"
#include "base/text.hpp"
#include "core/named_lock.hpp"
#include "platform/process.hpp"
#include "platform/process_wait.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

// Each test drives the built executable as a child process: start launches it with three pipes,
// finish feeds it and collects what it left here, and run does both in turn. Tests then compare
// this result with the files the child left in the machine's folders. Some of those folders are
// reached through environment variables, so SetUp has to set them before a child starts.
struct ModeRun {
  std::optional<std::uint32_t> code;
  std::string out, err;
};

class AgentModes : public test::StandinTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(machine.host("home/.claude"));
    std::filesystem::create_directories(machine.host("codex"));
    std::filesystem::create_directories(machine.velmoth());  // where the log goes
    // start gives its children no environment of their own, so the test's folders reach them
    // through these variables.
    platform::set_env("USERPROFILE", machine.host("home"));
    platform::set_env("CODEX_HOME", machine.host("codex"));
    platform::set_env("CLAUDE_CODE_GIT_BASH_PATH", "/bin/bash");
    platform::init_environment();
  }
  void TearDown() override {
    for (const char* name : {"CODEX_HOME", "CLAUDE_CODE_GIT_BASH_PATH"}) platform::unset_env(name);
  }

  static platform::Process start(const std::string& exe, std::vector<std::string> args) {
    platform::StartInfo info;
    info.program = platform::to_windows_path(exe);
    info.args = std::move(args);
    info.std_in = platform::StdHandle::Pipe;
    info.std_out = platform::StdHandle::Pipe;
    info.std_err = platform::StdHandle::Pipe;
    auto p = platform::start_process(info);
    EXPECT_TRUE(p.has_value());
    return std::move(*p);
  }
  // The result of the write is dropped because a mode may stop reading before its input ends, as
  // it does past kStdinLimit. Both outputs are read to their end before the wait: a child blocked
  // on a full pipe would never exit, and the wait would run out.
  static ModeRun finish(platform::Process& p, std::string_view input) {
    (void)p.stdin_pipe().write(input);
    // Closing sends end of input; a mode that reads to the end would otherwise wait for more, and
    // read_all below would wait for it.
    p.stdin_pipe().close();
    ModeRun r;
    r.out = p.stdout_pipe().read_all().value_or("");
    r.err = p.stderr_pipe().read_all().value_or("");
    EXPECT_EQ(p.wait(60s), platform::WaitResult::Exited);
    r.code = p.exit_code();
    return r;
  }
  static ModeRun run(std::vector<std::string> args, std::string_view input = "",
                     const std::string& exe = VELMOTH_EXE) {
    auto p = start(exe, std::move(args));
    return finish(p, input);
  }
  std::string data(const std::string& name) { return machine.velmoth(name); }
  std::string log() { return test::read_host(data("velmoth.log")); }
};

const char* const kStopInput = R"({"session_id":"s-1","cwd":"C:\\work\\x","hook_event_name":"Stop"})";

// All fifty processes are started before the first gets its input; finish then feeds them one at a
// time and waits for each.
TEST_F(AgentModes, FiftyRelaysAtOnceGiveFiftyWholeLines) {
  std::vector<platform::Process> relays;
  for (int i = 0; i < 50; ++i) relays.push_back(start(VELMOTH_EXE, {"--hook", "Stop"}));
  for (auto& p : relays) {
    const ModeRun r = finish(p, kStopInput);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.out + r.err, "");
  }
  const std::string text = test::read_host(data("events.jsonl"));
  // Each escaped backslash in the log is two characters, and the pattern needs two for each of
  // those, hence four in a row. The time must not start with 0.
  const std::regex line(
      R"(\{"event":"Stop","session_id":"s-1","cwd":"C:\\\\work\\\\x","time":[1-9][0-9]*\}\n)");
  std::size_t lines = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) ++lines;
  EXPECT_EQ(lines, 50u);
  // Counting alone would miss fragments between whole lines; with each match removed, a torn or
  // mixed line would remain as text.
  EXPECT_EQ(std::regex_replace(text, line, ""), "");
}

TEST_F(AgentModes, RelayWritesNothingForWhatItDoesNotRelay) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  // An event that is not relayed, no event at all, text that is not JSON and JSON that is not an
  // object come first. The last input is kStdinLimit letters plus 10 bytes of JSON around them, so
  // it is past the limit.
  const Case cases[] = {{{"--hook", "PostToolUse"}, kStopInput},
                        {{"--hook"}, kStopInput},
                        {{"--hook", "Stop"}, "not json"},
                        {{"--hook", "Stop"}, "[1]"},
                        {{"--hook", "Stop"}, "{\"cwd\":\"" + std::string(kStdinLimit, 'x') + "\"}"}};
  for (const auto& c : cases) {
    const ModeRun r = run(c.args, c.input);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.out + r.err, "");
  }
  EXPECT_FALSE(test::host_exists(data("events.jsonl")));
}

TEST_F(AgentModes, RelayRotatesALogPastItsLimitAndWritesAnywayWhenTheLockIsHeld) {
  // The limit is inclusive: a log of kEventsLogLimit bytes still takes the new line, and one byte
  // more moves it to events.1.jsonl, replacing the copy there.
  test::write_host(data("events.jsonl"), std::string(kEventsLogLimit, 'a'));
  test::write_host(data("events.1.jsonl"), "old");
  ASSERT_EQ(run({"--hook", "Stop"}, kStopInput).code, 0u);
  const std::string appended = test::read_host(data("events.jsonl"));  // exactly at the limit: no rotation
  EXPECT_EQ(appended.substr(0, kEventsLogLimit), std::string(kEventsLogLimit, 'a'));
  EXPECT_TRUE(appended.substr(kEventsLogLimit).starts_with(R"({"event":"Stop",)"));
  EXPECT_EQ(test::read_host(data("events.1.jsonl")), "old");

  test::write_host(data("events.jsonl"), std::string(kEventsLogLimit + 1, 'a'));
  // The test takes the mutex before the relay starts and keeps it until the relay has exited, so
  // the relay cannot have held it when it rotated and wrote.
  NamedMutexHold held = acquire_named_mutex(kEventsMutex, 0ms);
  ASSERT_TRUE(held.owned);
  ASSERT_EQ(run({"--hook", "SessionEnd"}, R"({"session_id":"s","background_tasks":[]})").code, 0u);
  EXPECT_TRUE(held.owned);  // still ours: the relay wrote without it
  release_named_mutex(held);
  EXPECT_EQ(test::read_host(data("events.1.jsonl")), std::string(kEventsLogLimit + 1, 'a'));
  const std::string fresh = test::read_host(data("events.jsonl"));
  // The whole file is one new line, which shows the append went to a fresh log. An empty
  // background_tasks gives bg 0, not a missing member.
  EXPECT_TRUE(
      std::regex_match(fresh, std::regex(R"(\{"event":"SessionEnd","session_id":"s","time":\d+,"bg":0\}\n)")))
      << fresh;
}

TEST_F(AgentModes, StatusLineRecordsUsageAndRunsTheSavedLine) {
  test::write_host(data("claude-statusline.json"),
                   R"({"statusLine":{"type":"command","command":"cat >/dev/null; echo line; exit 3"}})");
  const std::string input =
      R"({"session_id":"s-9","model":{"display_name":"Opus","id":"o"},"cost":{"total_cost_usd":3},)"
      R"("rate_limits":{"five_hour":{"used_percentage":42.5,"resets_at":1767225600}}})";
  const ModeRun r = run({"--statusline"}, input);
  EXPECT_EQ(r.code, 3u);
  EXPECT_EQ(r.out, "line\n");
  const std::string usage = test::read_host(data("claude-usage.json"));
  EXPECT_TRUE(std::regex_match(
      usage, std::regex(R"(\{"time":\d+,"session_id":"s-9","model":"Opus","cost_usd":3\.0,)"
                        R"("five_hour":\{"used_percentage":42\.5,"resets_at":1767225600\}\})")))
      << usage;

  // Input that is not JSON leaves the file as it was; the line still runs with the same bytes.
  test::write_host(data("claude-statusline.json"),
                   R"({"statusLine":{"type":"command","command":"cat; exit 0"}})");
  const ModeRun plain = run({"--statusline"}, "not json at all");
  EXPECT_EQ(plain.code, 0u);
  EXPECT_EQ(plain.out, "not json at all");
  EXPECT_EQ(test::read_host(data("claude-usage.json")), usage);

  // Input past the limit: only what was read is passed on, and nothing is recorded.
  const std::string long_input =
      R"({"rate_limits":{"five_hour":{}},"pad":")" + std::string(300000, 'x') + "\"}";
  // The five_hour window lies whole within the part that was read, yet the cut text lacks its end
  // and is no longer JSON, so no record is made from it.
  const ModeRun cut = run({"--statusline"}, long_input);
  EXPECT_EQ(cut.code, 0u);
  EXPECT_EQ(cut.out, long_input.substr(0, kStdinLimit));
  EXPECT_EQ(test::read_host(data("claude-usage.json")), usage);

  std::filesystem::remove(data("claude-statusline.json"));
  const ModeRun none = run({"--statusline"}, input);
  EXPECT_EQ(none.code, 0u);
  EXPECT_EQ(none.out + none.err, "");
}

TEST_F(AgentModes, StatusLineEndsALineThatRunsTooLongWithWhatItStarted) {
  const std::string pids = machine.host("pids");
  // The shell starts one sleep in the background and writes its id with $!, then adds its own id
  // with $$ before a second sleep keeps it running. The file so names the shell and a child, and
  // ending the shell alone would leave the child alive.
  test::write_host(data("claude-statusline.json"),
                   R"({"statusLine":{"type":"command","command":"sleep 30 & echo $! > )" + pids +
                       R"(; echo $$ >> )" + pids + R"(; sleep 30"}})");
  const ModeRun r = run({"--statusline"}, "{}");
  EXPECT_EQ(r.code, 0u);
  std::istringstream list(test::read_host(pids));
  std::uint32_t pid = 0;
  int count = 0;
  while (list >> pid) {
    ++count;
    // Ended, not still running: a process killed with its tree is gone once the system has
    // delivered the kill, which on a loaded machine can come a moment after the mode returned.
    const auto waited = platform::wait_for_process(pid, 10000);
    EXPECT_TRUE(waited == platform::ProcessWait::Ended || waited == platform::ProcessWait::NoSuchProcess)
        << pid;
  }
  // With an empty list the loop would check nothing and pass, so both ids must have been read.
  EXPECT_EQ(count, 2);
}

TEST_F(AgentModes, HealEntriesRepointsTheApprovalsOfAnInstalledCopyOnly) {
  const std::string settings = R"({
  "hooks": {
    "PermissionRequest": [{"hooks": [{"type": "command", "command": "C:\\Old\\velmoth.exe", "args": ["hook", "permission"], "timeout": 60}]}],
    "PostToolUse": [{"hooks": [{"command": "C:\\Old\\velmoth.exe", "args": ["hook", "activity"]}]}],
    "PostToolUseFailure": [{"hooks": [{"command": "C:\\Old\\velmoth.exe", "args": ["hook", "activity"]}]}],
    "Stop": [{"hooks": [{"command": "C:\\Old\\velmoth.exe", "args": ["hook", "activity"]}]}],
    "UserPromptSubmit": [{"hooks": [{"command": "C:\\Old\\velmoth.exe", "args": ["hook", "activity"]}]}],
    "SessionEnd": [{"hooks": [{"command": "C:\\Old\\velmoth.exe", "args": ["hook", "activity"]}]}]
  }
})";
  const std::string settings_host = machine.host("home/.claude/settings.json");
  test::write_host(settings_host, settings);
  for (const char* folder : {"portable", "installed"}) {
    std::filesystem::create_directories(machine.host(folder));
    std::filesystem::copy_file(VELMOTH_EXE, machine.host(std::string(folder) + "/velmoth"));
  }
  // The presence of uninstall.exe, here empty, is the one difference between the two folders'
  // contents, and it marks the copy that may change the settings.
  test::write_host(machine.host("installed/uninstall.exe"), "");

  // The portable copy runs first, while the settings are untouched; after the installed one has
  // rewritten them this check could not hold.
  EXPECT_EQ(run({"--heal-entries"}, "", machine.host("portable/velmoth")).code, 0u);
  EXPECT_EQ(test::read_host(settings_host), settings);

  EXPECT_EQ(run({"--heal-entries"}, "", machine.host("installed/velmoth")).code, 0u);
  EXPECT_NE(log().find(" installer: approvals: Claude Code hooks now point at this exe\n"), std::string::npos)
      << log();
  const Json healed = parse_settings_text(test::read_host(settings_host)).value();
  const std::string exe = machine.win("installed/velmoth") + ".exe";
  // The repair replaces command and raises timeout from 60 to 130, but keeps type and args.
  // Comparing dumped text checks member order too.
  EXPECT_EQ(dump_json(healed["hooks"]["PermissionRequest"][0]["hooks"][0]),
            dump_json(json_object_of({{"type", "command"},
                                      {"command", exe},
                                      {"args", Json::array({"hook", "permission"})},
                                      {"timeout", 130}})));
  EXPECT_EQ(healed["hooks"]["SessionEnd"][0]["hooks"][0]["command"], exe);
}

TEST_F(AgentModes, UndoReportsEachStep) {
  const ModeRun clean = run({"--undo-claude"});
  EXPECT_EQ(clean.code, 0u);
  EXPECT_EQ(clean.out + clean.err, "");
  for (const char* step :
       {"Always rules", "Codex approvals", "Claude Code approvals", "Claude Code status line"})
    EXPECT_NE(log().find(" uninstall: " + std::string(step) + ": done\n"), std::string::npos) << step;

  // The comment keeps this file from being plain JSON. Both steps that edit it must fail without
  // touching it, which turns the exit code to 1, while the other steps still do their work.
  const std::string commented = "{\n  // mine\n}\n";
  test::write_host(machine.host("home/.claude/settings.json"), commented);
  test::write_host(
      machine.host("codex/hooks.json"),
      R"({"hooks":{"PermissionRequest":[{"hooks":[{"command":"C:/a/velmoth.exe hook codex"}]}]}})");
  for (const char* name : {"approve-always.json", "claude-usage.json", "events.jsonl", "events.1.jsonl"})
    test::write_host(data(name), "[]");
  const ModeRun dirty = run({"--undo-claude"});
  EXPECT_EQ(dirty.code, 1u);
  const std::string not_plain =
      "failed (Claude Code's settings.json is not plain JSON (a comment or a typo?), so Larkspan left it "
      "alone. Fix it, "
      "then try again.). ";
  const std::string file = machine.win("home/.claude/settings.json");
  EXPECT_NE(log().find("uninstall: Claude Code approvals: " + not_plain +
                       "Remove the velmoth.exe hooks from " + file + ".\n"),
            std::string::npos)
      << log();
  EXPECT_NE(log().find("uninstall: Claude Code status line: " + not_plain +
                       "Remove the velmoth.exe statusLine from " + file + ".\n"),
            std::string::npos);
  EXPECT_EQ(test::read_host(machine.host("home/.claude/settings.json")), commented);
  // Removing the sole hook also removes the list, the event and the hooks member that it leaves
  // empty.
  EXPECT_EQ(test::read_host(machine.host("codex/hooks.json")), "{}");
  EXPECT_FALSE(test::host_exists(data("approve-always.json")));
  for (const char* name : {"claude-usage.json", "events.jsonl", "events.1.jsonl"})
    EXPECT_TRUE(test::host_exists(data(name)));
}

TEST_F(AgentModes, HookModesWriteNothingAndExitZeroWithoutAnAnswer) {
  // No instance runs here: every word and every input ends at once, silent, with code 0.
  const std::string ask =
      R"({"hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"ls"},"session_id":"s"})";
  // 262,144 bytes, the most the mode reads: a preview far past what one ask may carry.
  std::string huge =
      R"({"hook_event_name":"PermissionRequest","tool_name":"Write","tool_input":{"content":")";
  // The text so far is 84 bytes and the closing quote and braces take 3, so 262,057 letters bring
  // the total to exactly 262,144.
  huge += std::string(262144 - huge.size() - 3, 'x') + "\"}}";
  // The rows end alike for different reasons: an ask with nobody to answer it, input that is no
  // ask, an activity that has no answer to give, and words that are incomplete or unknown.
  for (const auto& [words, input] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"hook", "permission"}, ask},
           {{"hook", "codex"}, ask},
           {{"hook", "permission"}, "not json"},
           {{"hook", "permission"}, "[1]"},
           {{"hook", "permission"}, R"({"hook_event_name":1,"tool_name":[]})"},
           {{"hook", "permission"}, huge},
           {{"hook", "activity"}, R"({"session_id":"s","hook_event_name":"Stop"})"},
           {{"hook"}, ask},
           {{"hook", "other"}, ask},
       }) {
    const ModeRun r = run(words, input);
    EXPECT_EQ(r.code, 0u) << words.back();
    EXPECT_EQ(r.out + r.err, "") << words.back();
  }
}

}  // namespace
}  // namespace velmoth
