// The tab list: an agent found below a tab's shell, its folder, and the monitor's state for it.
#include "terminal/tabs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "agents/session_monitor.hpp"
#include "agents/session_scan.hpp"
#include "platform/env.hpp"
#include "support/standin_fixture.hpp"
#include "terminal/sessions.hpp"

namespace velmoth {
namespace {

// Collects what a session prints. The channel's callback holds its own shared pointers to the
// text, the mutex and the condition variable, so a late call stays valid after the `Output` of a
// finished loop round is gone.
struct Output {
  std::shared_ptr<std::pair<std::mutex, std::string>> text =
      std::make_shared<std::pair<std::mutex, std::string>>();
  std::shared_ptr<std::condition_variable> cv = std::make_shared<std::condition_variable>();
  OutputChannel channel() {
    return {[text = text, cv = cv](const Json& j) {
              std::lock_guard l(text->first);
              // Messages without `data` add no text but still wake the waiter, which then simply
              // checks again.
              if (j.contains("data")) text->second += j["data"].get<std::string>();
              cv->notify_all();
              return true;
            },
            [] {}};
  }
  // Searches all text gathered so far, so a needle that came before the call, or in two pieces, is
  // still found. Gives false after 20 seconds.
  bool wait_for(const std::string& needle) {
    std::unique_lock l(text->first);
    return cv->wait_for(l, std::chrono::seconds(20),
                        [&] { return text->second.find(needle) != std::string::npos; });
  }
};

// A Claude Code stand-in on PATH: "claude" starts itself DEPTH more times, the last one becomes
// "node" with the package's name in its command line, says so and waits.
class TermTabsTest : public test::StandinTest {
 protected:
  void SetUp() override {
    set_terminal_hooks({{}, [] { return true; }});
    platform::set_env("USERPROFILE", machine.win());
    const std::string bin = machine.host("agent-bin");
    std::filesystem::create_directories(bin);
    // A copy of the shell under the name `node` gives a process with that name that can still run
    // the script below.
    std::filesystem::copy_file("/bin/sh", bin + "/node");
    // With `DEPTH=3` the script runs at 3, 2, 1 and 0, each copy waiting for the next, and the
    // last one turns into `node` through `exec`, four levels below the tab's shell. The final `:`
    // keeps the shell from replacing itself with `sleep`, which would lose the name and the
    // command line the search looks for.
    test::write_host(bin + "/claude",
                     "#!/bin/sh\nn=${DEPTH:-0}\nif [ \"$n\" -gt 0 ]; then DEPTH=$((n-1)) \"$0\"; exit; fi\n"
                     "exec node -c 'echo node-up; sleep 1000; :' /lib/@anthropic-ai/claude-code/cli.js\n");
    ::chmod((bin + "/claude").c_str(), 0755);
    old_path = platform::get_env("PATH").value_or("");
    const char* host_path = std::getenv("PATH");
    platform::set_env("PATH", bin + ":" + (host_path ? host_path : "/usr/bin:/bin"));
    // All three sessions share the tab's folder. `s2` must win over `s1` because its `since` is 9
    // against 5. `x` has the highest, 20, but its false flag rules it out.
    const std::string folder = machine.win();
    *session_folders().lock() = {{"s1", {folder, true}}, {"s2", {folder, true}}, {"x", {folder, false}}};
    *current_sessions().lock() = {session("s1", "working", "Reading", 5),
                                  session("s2", "waiting", "Needs you", 9),
                                  session("x", "working", "Other kind", 20)};
  }
  // The folders, the sessions and the hooks are shared by the whole process, so whatever stayed
  // here would show up in the next test's tabs.
  void TearDown() override {
    term_close_all();
    platform::unset_env("DEPTH");
    *session_folders().lock() = {};
    *current_sessions().lock() = {};
    set_terminal_hooks({});
  }
  static AgentSession session(std::string id, std::string state, std::string doing, std::uint64_t since) {
    AgentSession s;
    s.id = std::move(id);
    s.state = std::move(state);
    s.doing = std::move(doing);
    s.since = since;
    return s;
  }
  std::string old_path;
};

// The monitored sessions from `SetUp` are present here, yet they make no tabs: a tab needs an
// opened session. The result is an empty array, not null.
TEST_F(TermTabsTest, NoSessionsGiveAnEmptyList) { EXPECT_EQ(term_tabs(), Json::array()); }

TEST_F(TermTabsTest, AClaudeTabShowsTheLatestMonitoredSessionOfItsFolder) {
  Output out;
  auto r = open_session(out.channel(), 80, 24, std::nullopt, std::nullopt, "claude");
  ASSERT_TRUE(r) << r.error().text;
  // The agent is found by its process, and that process has its final name only after the `exec`.
  // Asking for the tabs before its output arrives would be a race.
  ASSERT_TRUE(out.wait_for("node-up"));
  const Json tabs = term_tabs();
  ASSERT_EQ(tabs.size(), 1u);
  const std::string folder = *tab_folder_form(machine.win());
  EXPECT_EQ(tabs[0], (Json{{"id", r->id},
                           {"agent", "claude"},
                           {"cwd", folder},
                           {"shell_cwd", folder},
                           {"state", "waiting"},
                           {"doing", "Needs you"}}));
}

TEST_F(TermTabsTest, AnAgentFourLevelsDownIsFoundAndFiveIsNot) {
  // `DEPTH` 3 puts `node` on level four and 4 puts it on level five. In the second round the
  // `claude` scripts above it are still running, and they must not be taken for the agent either.
  for (const auto& [depth, agent] : {std::pair{"3", Json("claude")}, std::pair{"4", Json(nullptr)}}) {
    // Has to be set before the session opens, because the shell gets its environment when it
    // starts.
    platform::set_env("DEPTH", depth);
    Output out;
    auto r = open_session(out.channel(), 80, 24, std::nullopt, std::nullopt, "claude");
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_TRUE(out.wait_for("node-up"));
    const Json tabs = term_tabs();
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0]["agent"], agent) << depth;
    // Leaves no tab for the next round, which expects exactly one.
    term_close_all();
  }
}

}  // namespace
}  // namespace velmoth
