/*
 * Tests the path from raw command line to chosen mode. args_as_text() turns argv into UTF-8
 * strings, arg_verb(), parse_process_number() and has_shot_switch() each judge the arguments, and
 * process_main() picks the handler to call and the exit code. Recorder supplies handlers that note
 * their calls instead of acting, so dispatch is checked without starting a process or touching the
 * system. Handlers set to null stand for parts a build lacks.
 */
#include "app/process_entry.hpp"

#include <gtest/gtest.h>

namespace velmoth {
namespace {

TEST(ArgsAsText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  constexpr const char* kR = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    const char* raw;
    std::string text;
  };
  // An invalid sequence costs one replacement for each longest piece that could still have begun a
  // character. E2 82 is a proper start, so it yields one; in ED A0 80 the A0 may not follow ED, so
  // each of the three bytes yields its own. One literal is split before "b" because a hex escape
  // would otherwise swallow that letter as a further digit.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
      {"\xFF", kR},
      {"a\xFF\xFE"
       "b",
       std::string("a") + kR + kR + "b"},
      {"\xC3", kR},                                 // cut short
      {"\xC0\x80", std::string(kR) + kR},           // overlong
      {"\xED\xA0\x80", std::string(kR) + kR + kR},  // a surrogate in UTF-8 form
      {"\xE2\x82"
       "x",
       std::string(kR) + "x"},  // one for the cut-short sequence
  };
  for (const auto& c : cases) {
    // There is no closing null pointer here, so the count passed along is the one thing that
    // bounds the array.
    const char* argv[] = {"velmoth", c.raw};
    EXPECT_EQ(args_as_text(2, argv), (Args{"velmoth", c.text})) << c.raw;
  }
}

TEST(ArgVerb, ClassifiesQuitAndRestartOnly) {
  using enum StartVerb;
  struct Case {
    Args args;
    StartVerb verb;
  };
  // Leading dashes, however many, and letter case are ignored, but what remains must be the whole
  // word. A dash inside, as in "re-start", breaks the match, and "-" alone leaves nothing to
  // match.
  const Case cases[] = {
      {{"velmoth"}, other},
      {{"velmoth", "quit"}, quit},
      {{"velmoth", "QUIT"}, quit},
      {{"velmoth", "--quit"}, quit},
      {{"velmoth", "---Quit"}, quit},
      {{"velmoth", "restart"}, restart},
      {{"velmoth", "-ReStart"}, restart},
      {{"velmoth", "quitnow"}, other},
      {{"velmoth", "re-start"}, other},
      {{"velmoth", ""}, other},
      {{"velmoth", "-"}, other},
  };
  for (const auto& c : cases)
    EXPECT_EQ(arg_verb(c.args), c.verb) << (c.args.size() > 1 ? c.args[1] : "<none>");
}

TEST(ProcessNumber, AcceptsOnlyUnsigned32BitDecimals) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  // One leading plus and leading zeros are accepted, blanks are not. 4294967295 is the largest
  // 32-bit value; one more must be refused, not wrapped round to 0, which would name another
  // process.
  const Case cases[] = {
      {"42", 42u},
      {"+42", 42u},
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"007", 7u},
      {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {"1a", std::nullopt},
      {" 1", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_process_number(c.text), c.value) << c.text;
}

TEST(ShotSwitch, FoundAnywhereAfterTheExecutable) {
  EXPECT_TRUE(has_shot_switch({"velmoth", "--shot"}));
  EXPECT_TRUE(has_shot_switch({"velmoth", "x", "--shot"}));
  // The first argument is the executable's own name and does not count, even when it looks like
  // the switch.
  EXPECT_FALSE(has_shot_switch({"--shot"}));
  EXPECT_FALSE(has_shot_switch({"velmoth", "--shots"}));
}

// Records which handler a start reached.
struct Recorder {
  std::vector<std::string> calls;
  std::vector<std::string> logs;
  std::string err;
  // What single_instance_marker_exists answers; it decides whether quit and restart go to
  // ask_instance. The handler reads it at call time, so it may be set after handlers() was called.
  bool instance = false;
  // The lambdas capture `this`, so the Recorder must stay alive and in place as long as the
  // returned handlers are used. The return codes are mostly distinct, which lets a test see that
  // process_main() passes a handler's own code on.
  ModeHandlers handlers() {
    ModeHandlers h;
    h.run_agent_cli = [this](const Args& a) {
      calls.push_back("cli:" + a.front());
      return 7;
    };
    h.run_hook_relay = [this](const std::string& e) { calls.push_back("hook:" + e); };
    h.run_statusline = [this] {
      calls.push_back("statusline");
      return 3;
    };
    h.browser_host_main = [this](const Args& a) {
      calls.push_back("browser:" + a.front());
      return 4;
    };
    h.uninstall_agent_hooks = [this] {
      calls.push_back("undo");
      return 5;
    };
    h.single_instance_marker_exists = [this] { return instance; };
    h.ask_instance = [this] {
      calls.push_back("ask");
      return 3;
    };
    h.migrate_run_key = [] { return true; };
    h.autostart_heal = [] { return std::optional<std::string>("autostart fixed"); };
    // An empty answer means nothing was repaired, so this step must add no log line.
    h.rclick_heal = [] { return std::optional<std::string>(); };
    h.heal_browser_host = [] { return std::optional<std::string>("host fixed"); };
    h.approvals_heal = [] { return std::vector<std::string>{"a1", "a2"}; };
    h.taskbar_restore = [this] { calls.push_back("taskbar"); };
    h.restore_flyout_from_file = [this] { calls.push_back("flyout"); };
    h.spawn_guard = [this](std::uint32_t p) {
      calls.push_back("spawn:" + std::to_string(p));
      return 1;
    };
    h.guard_wait_restore = [this](std::uint32_t p) { calls.push_back("guard:" + std::to_string(p)); };
    h.wait_process_exit = [this](std::uint32_t p, std::optional<std::uint32_t> t) {
      // Notes whether a time-out was given: `--after +42` gives "wait:42:forever", since that
      // start waits without a limit.
      calls.push_back("wait:" + std::to_string(p) + (t ? "" : ":forever"));
      return true;
    };
    h.run = [this] { calls.push_back("run"); };
    h.log_line = [this](const std::string& l) { logs.push_back(l); };
    h.write_stderr = [this](const std::string& s) { err += s; };
    return h;
  }
};

TEST(ProcessMain, DispatchTable) {
  struct Case {
    Args args;
    bool instance;
    std::vector<std::string> calls;
    int code;
  };
  // A number that does not parse turns the mode into a normal start: `--guard abc` ends in "run",
  // not in an error. Without an instance, quit ends with 0 and calls nothing, while restart starts
  // the application.
  const Case cases[] = {
      {{"v", "ask", "x"}, false, {"cli:ask"}, 7},
      {{"v", "--watch-state"}, false, {"cli:--watch-state"}, 7},
      {{"v", "--hook", "Stop"}, false, {"hook:Stop"}, 0},
      {{"v", "--hook"}, false, {"hook:"}, 0},
      {{"v", "--statusline"}, false, {"statusline"}, 3},
      {{"v", "browser-host"}, false, {"browser:browser-host"}, 4},
      {{"v", "chrome-extension://abc/"}, false, {"browser:chrome-extension://abc/"}, 4},
      {{"v", "chrome-extension:/abc/"}, false, {"run"}, 0},
      {{"v", "--undo-claude"}, false, {"undo"}, 5},
      {{"v", "quit"}, false, {}, 0},
      {{"v", "--QUIT"}, false, {}, 0},
      // Asked of the running instance, never a start of the application.
      {{"v", "quit"}, true, {"ask"}, 3},
      {{"v", "-Restart"}, true, {"ask"}, 3},
      {{"v", "restart"}, false, {"run"}, 0},
      {{"v"}, false, {"run"}, 0},
      {{"v", "--restore-taskbar"}, false, {"taskbar", "flyout"}, 0},
      {{"v", "--guard-launch", "12"}, false, {"spawn:12"}, 1},
      {{"v", "--guard-launch", "-12"}, false, {"run"}, 0},
      {{"v", "--guard", "77"}, false, {"guard:77"}, 0},
      {{"v", "--guard", "abc"}, false, {"run"}, 0},
      {{"v", "--guard"}, false, {"run"}, 0},
      {{"v", "--after", "+42"}, false, {"wait:42:forever", "run"}, 0},
      {{"v", "--after", "+"}, false, {"run"}, 0},
      {{"v", "--after", "4294967296"}, false, {"run"}, 0},
      {{"v", "--shot"}, false, {"run"}, 0},
      {{"v", "quitnow"}, false, {"run"}, 0},
      {{"v", "Ask"}, false, {"run"}, 0},  // mode words are case-sensitive
  };
  for (const auto& c : cases) {
    // A fresh Recorder for each case, since calls add up and would otherwise carry over into the
    // next comparison.
    Recorder r;
    r.instance = c.instance;
    EXPECT_EQ(process_main(c.args, r.handlers()), c.code) << c.args[c.args.size() > 1 ? 1 : 0];
    EXPECT_EQ(r.calls, c.calls) << c.args[c.args.size() > 1 ? 1 : 0];
  }
}

TEST(ProcessMain, HealEntriesLogsEachMessageInOrder) {
  Recorder r;
  EXPECT_EQ(process_main({"v", "--heal-entries"}, r.handlers()), 0);
  // The first line comes from migrate_run_key returning true, the others from the handlers' own
  // texts, each behind "installer: ". approvals_heal gives a list, and each entry gets its own
  // line.
  EXPECT_EQ(r.logs,
            (std::vector<std::string>{
                "installer: rename: start at sign-in moved from an old Run value to Larkspan",
                "installer: autostart fixed", "installer: host fixed", "installer: a1", "installer: a2"}));
}

TEST(ProcessMain, HealEntriesRunsTheStepsThisBuildHas) {
  Recorder r;
  auto h = r.handlers();
  // Missing steps are skipped without a word on stderr, unlike a whole mode that is missing, which
  // is reported.
  h.migrate_run_key = nullptr;
  h.rclick_heal = nullptr;
  h.approvals_heal = nullptr;
  EXPECT_EQ(process_main({"v", "--heal-entries"}, h), 0);
  EXPECT_EQ(r.logs, (std::vector<std::string>{"installer: autostart fixed", "installer: host fixed"}));
  EXPECT_EQ(r.err, "");
}

TEST(ProcessMain, AModeNotInThisBuildSaysSoAndEndsWithTwo) {
  Recorder r;
  auto h = r.handlers();
  h.spawn_guard = nullptr;
  h.run_hook_relay = nullptr;
  EXPECT_EQ(process_main({"v", "--guard-launch", "5"}, h), kModeNotBuilt);
  EXPECT_EQ(r.err, "velmoth: --guard-launch is not available in this build yet\n");
  // write_stderr appends, so the first message must go before the second is compared.
  r.err.clear();
  EXPECT_EQ(process_main({"v", "--hook"}, h), 0);  // the relay's caller always gets 0
  EXPECT_EQ(r.err, "velmoth: --hook is not available in this build yet\n");
}

// A build without the volume flyout still gives the taskbar back; without the taskbar restore the
// mode is not there at all.
TEST(ProcessMain, RestoreTaskbarSkipsAnAbsentFlyoutStep) {
  Recorder r;
  auto h = r.handlers();
  h.restore_flyout_from_file = nullptr;
  EXPECT_EQ(process_main({"v", "--restore-taskbar"}, h), 0);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"taskbar"}));
  EXPECT_EQ(r.err, "");
  // With both handlers gone the mode counts as not built. The flyout step alone could not decide
  // this, as the run above ended with 0 without it.
  h.taskbar_restore = nullptr;
  EXPECT_EQ(process_main({"v", "--restore-taskbar"}, h), kModeNotBuilt);
  EXPECT_EQ(r.err, "velmoth: --restore-taskbar is not available in this build yet\n");
}

}  // namespace
}  // namespace velmoth
