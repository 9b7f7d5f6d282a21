// Terminal sessions end to end: the stand-in shell in a real pseudo-terminal, its output
// through the pump to an in-process channel, and the ways a session ends.
#include "terminal/sessions.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "agents/agent_windows.hpp"
#include "agents/process_inspection.hpp"
#include "app/agent_seams.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/standin/host_process.hpp"
#include "support/standin_fixture.hpp"
#include "terminal/output_pump.hpp"

namespace velmoth {
namespace {

// The channel of one session: every message, with a wait for text and for the exit. The pump
// may send after the test has let go of it, so the channel holds what it writes to.
struct Screen {
  struct Seen {
    std::mutex m;
    std::condition_variable cv;
    std::string text;
    std::optional<std::uint32_t> exit;
    bool data_after_exit = false;
  };
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  OutputChannel channel() {
    return {[seen = seen](const Json& j) {
              std::lock_guard l(seen->m);
              if (j.contains("data")) {
                seen->data_after_exit |= seen->exit.has_value();
                seen->text += j["data"].get<std::string>();
              } else {
                seen->exit = j["exit"].get<std::uint32_t>();
              }
              seen->cv.notify_all();
              return true;
            },
            [] {}};
  }
  bool wait_for(const std::string& needle) {
    std::unique_lock l(seen->m);
    return seen->cv.wait_for(l, std::chrono::seconds(20),
                             [&] { return seen->text.find(needle) != std::string::npos; });
  }
  std::optional<std::uint32_t> wait_exit() {
    std::unique_lock l(seen->m);
    seen->cv.wait_for(l, std::chrono::seconds(20), [&] { return seen->exit.has_value(); });
    return seen->exit;
  }
  std::string text() {
    std::lock_guard l(seen->m);
    return seen->text;
  }
};

// Processes of a session that have not ended.
int live_members(std::uint32_t sid) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::stoi(name));
    if (::getsid(pid) != static_cast<pid_t>(sid)) continue;
    const auto st = platform::standin::read_host_stat(static_cast<std::uint32_t>(pid));
    if (st && !platform::standin::has_ended(*st)) ++n;
  }
  return n;
}

class TermSessionTest : public test::StandinTest {
 protected:
  void SetUp() override {
    window_open = true;
    set_terminal_hooks({{}, [this] { return window_open.load(); }});
    home = machine.win();
    platform::set_env("USERPROFILE", home);
  }
  void TearDown() override {
    term_close_all();
    break_term_table_lock(false);
    set_terminal_hooks({});
  }
  std::uint32_t open(Screen& screen, std::optional<std::string> cwd = std::nullopt, std::uint16_t cols = 80,
                     std::uint16_t rows = 24) {
    auto r = open_session(screen.channel(), cols, rows, cwd, std::nullopt, std::nullopt);
    EXPECT_TRUE(r) << (r ? "" : r.error().text);
    return r ? r->id : 0;
  }
  void type(std::uint32_t id, const std::string& keys) {
    auto s = find_session(id);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->writer.lock()->write(keys));
  }
  std::atomic<bool> window_open{true};
  std::string home;
};

TEST_F(TermSessionTest, AShellRunsInTheProfileFolderAndReportsItsExitCodeLast) {
  Screen screen;
  auto r = open_session(screen.channel(), 80, 24, machine.win("nowhere"), std::nullopt, std::nullopt);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->cwd, home);
  type(r->id, "echo hi-$((40+2)); pwd\r");
  ASSERT_TRUE(screen.wait_for("hi-42"));
  std::string folder = machine.host();
  while (folder.ends_with('/')) folder.pop_back();
  ASSERT_TRUE(screen.wait_for(folder + "\r\n"));
  type(r->id, "printf 'last words'; exit 3\r");
  EXPECT_EQ(screen.wait_exit(), 3u);
  EXPECT_NE(screen.text().find("last words"), std::string::npos);
  EXPECT_FALSE(screen.seen->data_after_exit);
  EXPECT_FALSE(find_session(r->id));  // the wait thread took it out
}

// Keys queued one by one, as fast as a page sends them, reach the shell in the order queued;
// each is answered once written. An id of no session takes nothing.
TEST_F(TermSessionTest, QueuedInputReachesTheShellInOrder) {
  Screen screen;
  const auto id = open(screen);
  std::string word;
  for (int i = 0; i < 400; ++i) word += static_cast<char>('a' + (i * 7 + i / 26) % 26);
  std::mutex m;
  std::condition_variable cv;
  int written = 0, failed = 0;
  auto done = [&](std::expected<void, std::string> r) {
    std::lock_guard l(m);
    ++(r ? written : failed);
    cv.notify_all();
  };
  std::vector<std::string> pieces = {"echo "};
  for (char c : word) pieces.emplace_back(1, c);
  pieces.emplace_back(" | tr a-z A-Z\r");
  for (const auto& p : pieces) ASSERT_TRUE(queue_term_input(id, p, done));
  std::string upper = word;
  for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
  EXPECT_TRUE(screen.wait_for(upper + "\r\n"));
  std::unique_lock l(m);
  cv.wait(l, [&] { return written + failed == static_cast<int>(pieces.size()); });
  EXPECT_EQ(failed, 0);
  l.unlock();
  EXPECT_FALSE(queue_term_input(id + 1000, "x", done));
}

TEST_F(TermSessionTest, ResizeKeepsAtLeastTwoByOne) {
  Screen screen;
  const auto id = open(screen, std::nullopt, 0, 0);
  type(id, "stty size; echo mark-$((1+1))\r");
  ASSERT_TRUE(screen.wait_for("mark-2"));
  EXPECT_NE(screen.text().find("1 2"), std::string::npos);
  auto s = find_session(id);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->resize_console({30, 7}), platform::kS_OK);
  type(id, "stty size; echo mark-$((2+1))\r");
  ASSERT_TRUE(screen.wait_for("mark-3"));
  EXPECT_NE(screen.text().find("7 30"), std::string::npos);
}

TEST_F(TermSessionTest, ClosingEndsTheShellAndWhatItStartedWithCodeOne) {
  Screen screen;
  const auto id = open(screen);
  const auto pid = find_session(id)->pid;
  type(id, "sleep 1000 & echo started-$((1+1))\r");
  ASSERT_TRUE(screen.wait_for("started-2"));
  EXPECT_EQ(live_members(pid), 2);
  auto s = take_session(id);
  ASSERT_TRUE(s);
  kill_term_job(*s);
  s.reset();
  EXPECT_EQ(screen.wait_exit(), 1u);
  EXPECT_EQ(live_members(pid), 0);
}

// A paste larger than everything between the page and the shell, queued while the shell runs
// a program that reads nothing: closing the session answers the paste (with an error) and lets
// the session go, instead of leaving its write waiting for good.
TEST_F(TermSessionTest, ClosingAnswersAPasteNobodyReads) {
  Screen screen;
  const auto id = open(screen);
  type(id, "echo busy-$((1+1)); sleep 1000\r");
  ASSERT_TRUE(screen.wait_for("busy-2"));
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::expected<void, std::string>> outcome;
  ASSERT_TRUE(queue_term_input(id, std::string(1 << 20, 'x'), [&](std::expected<void, std::string> r) {
    std::lock_guard l(m);
    outcome = std::move(r);
    cv.notify_all();
  }));
  std::weak_ptr<TermSession> held = find_session(id);
  auto s = take_session(id);
  ASSERT_TRUE(s);
  kill_term_job(*s);
  s.reset();
  EXPECT_EQ(screen.wait_exit(), 1u);
  std::unique_lock l(m);
  ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return outcome.has_value(); }));
  EXPECT_FALSE(*outcome);
  l.unlock();
  // The write's task lets go of the session once it has answered.
  while (!held.expired()) std::this_thread::yield();
}

TEST_F(TermSessionTest, CloseAllEndsEverySession) {
  Screen a, b;
  open(a);
  open(b);
  EXPECT_EQ(session_pids().size(), 2u);
  term_close_all();
  EXPECT_TRUE(session_pids().empty());
  EXPECT_EQ(a.wait_exit(), 1u);
  EXPECT_EQ(b.wait_exit(), 1u);
}

TEST_F(TermSessionTest, FailuresLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::optional<std::string> shell, agent;
    std::function<void()> before;
    std::string error;
    bool notice;
  };
  const Case cases[] = {
      {"agent", std::nullopt, "Claude", [] {}, "unknown agent", true},
      {"shell", "bash", std::nullopt, [] {}, "unknown shell", true},
      {"window", std::nullopt, std::nullopt, [this] { window_open = false; }, "terminal closed", false},
      {"lock", std::nullopt, std::nullopt, [] { break_term_table_lock(true); }, "lock", true},
      {"thread", std::nullopt, std::nullopt, [] { fail_next_term_thread_start(); },
       "start: Resource temporarily unavailable", true},
  };
  for (const auto& c : cases) {
    c.before();
    Screen screen;
    auto r = open_session(screen.channel(), 80, 24, std::nullopt, c.shell, c.agent);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text, c.error) << c.name;
    EXPECT_EQ(r.error().notice, c.notice) << c.name;
    window_open = true;
    break_term_table_lock(false);
    EXPECT_TRUE(session_pids().empty()) << c.name;
  }
  // A shell that cannot run fails at the start, in the system's words.
  test::write_host(machine.host("bad.exe"), "not a program");
  const std::pair<const char*, const char*> shells[] = {
      {"bad.exe", "start: "},
      {"gone.exe", "start: The system cannot find the file specified. (os error 2)"},
  };
  for (const auto& [shell, error] : shells) {
    platform::set_env("ComSpec", machine.win(shell));
    Screen screen;
    auto r = open_session(screen.channel(), 80, 24, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(r) << shell;
    EXPECT_TRUE(r.error().text.starts_with(error)) << r.error().text;
  }
}

TEST_F(TermSessionTest, TheShellIsFoundByItsProcessId) {
  Screen screen;
  const auto id = open(screen);
  const auto pid = find_session(id)->pid;
  EXPECT_EQ(term_session_of_pid(pid), id);
  EXPECT_EQ(term_session_of_pid(pid + 100000), std::nullopt);
  break_term_table_lock(true);
  EXPECT_EQ(term_session_of_pid(pid), std::nullopt);
}

// An agent started in a tab: the agent features walk up from it to the program, find the tab
// through the terminal's lookups, and count it in front only while its tab is the active one.
TEST_F(TermSessionTest, AnAgentInATabIsFoundThroughTheAgentLookups) {
  Screen screen;
  const auto id = open(screen);
  const auto shell = find_session(id)->pid;
  // The marker is worked out by the shell, so the echo of the typed line does not match it.
  type(id, "sleep 30 & echo child-$!-at$((40+2))\r");
  ASSERT_TRUE(screen.wait_for("-at42"));
  const std::string text = screen.text();
  const auto at = text.rfind("child-", text.find("-at42"));
  ASSERT_NE(at, std::string::npos);
  const auto child = static_cast<std::uint32_t>(std::stoul(text.substr(at + 6)));

  AgentTerminalSeams seams;
  add_terminal_lookups(seams);
  const auto chain = ancestor_chain(process_snapshot(), child);
  EXPECT_EQ(match_window(chain, platform::current_process_id(), {}, "", seams.term_session_of_pid),
            WindowMatch(OwnTerminal{shell}));

  active_term_tab().store(0);
  EXPECT_EQ(seams.active_term_tab(), std::nullopt) << "no tab reported yet";
  active_term_tab().store(id);
  EXPECT_EQ(seams.active_term_tab(), id);
  type(id, "exit\r");
  EXPECT_TRUE(screen.wait_exit());
  EXPECT_EQ(match_window(chain, platform::current_process_id(), {}, "", seams.term_session_of_pid),
            WindowMatch(std::monostate{}))
      << "the tab closed";
}

}  // namespace
}  // namespace velmoth
