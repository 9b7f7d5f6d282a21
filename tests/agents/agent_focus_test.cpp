// Focusing an agent's terminal against real processes: a stand-in agent in a folder, run by a
// shell under a host process that owns a desk window (a Windows Terminal with tab items), or
// run under this process as a tab of the program's own terminal.
#include "agents/agent_focus.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "agent_process.hpp"
#include "agents/agent_commands.hpp"
#include "agents/agent_windows.hpp"
#include "agents/session_scan.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/processes_view.hpp"
#include "platform/sound.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/sound_control.hpp"
#include "platform/standin/tab_automation_control.hpp"
#include "platform/window.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

namespace control = platform::desk::control;
using platform::standin::tab_items;

class AgentFocusTest : public test::StandinTest {
 protected:
  AgentFocusTest() {
    control::set_machine_dir(machine.host("machine"));
    control::reset(platform::desk::empty_scenario());
    control::set_foreground_lock(false);
    platform::standin::reset_tab_automation();
    platform::standin::clear_sound_calls();
    platform::set_env("USERPROFILE", machine.host("home"));
    // The folder must really exist, because the agent processes are started in it; machine.host
    // and machine.win give the same place as a host path and as a Windows path.
    std::filesystem::create_directories(machine.host("repo"));
    *session_folders().lock() = {{"s1", {machine.win("repo"), true}}};
    *claude_session_ids().lock() = {{"s1", "cs1"}};
  }
  ~AgentFocusTest() override {
    // The seams go first: a test's lambdas capture its local variables by reference, and those are
    // gone by the time this runs.
    set_agent_terminal_seams({});
    session_folders().lock()->clear();
    claude_session_ids().lock()->clear();
    platform::standin::reset_tab_automation();
    // Tests without a terminal host leave host_ unstarted. A running one is ended and waited for,
    // so that no later process search comes across it.
    if (host_.is_alive()) {
      host_.terminate();
      host_.wait();
    }
    platform::unset_env("USERPROFILE");
  }

  // A host process named windowsterminal whose shell runs the stand-in agent in the folder
  // "repo"; answers the agent's process id.
  std::uint32_t start_terminal_host() {
    const std::string bin = machine.host("bin");
    std::filesystem::create_directories(bin);
    // The shell is copied under the terminal's name because the process search goes by image
    // names; the agent is copied as "claude" for the same reason.
    std::filesystem::copy_file("/bin/sh", bin + "/windowsterminal");
    std::filesystem::copy_file(CODING_AGENT, bin + "/claude");
    platform::StartInfo info;
    info.program = platform::to_windows_path(bin + "/windowsterminal");
    // $0 is the first argument after the command text, here the agent's path. The closing ":"
    // gives the shell something left to do, so that it does not replace itself with the agent: the
    // agent must remain a child of host_ for the search below to find it.
    info.args = {"-c", "\"$0\"; :", bin + "/claude"};
    info.working_folder = machine.win("repo");
    info.std_in = platform::StdHandle::Pipe;
    info.std_out = platform::StdHandle::Pipe;
    auto started = platform::start_process(info);
    EXPECT_TRUE(started) << (started ? "" : started.error());
    if (!started) return 0;
    host_ = std::move(*started);
    std::string line;
    // Reading byte by byte stops right at the line's end without waiting for more output. The line
    // "ready" shows that the agent is running before the snapshot is taken; a failed or ended pipe
    // leaves the loop and fails the check after it.
    while (!line.ends_with("\n")) {
      auto more = host_.stdout_pipe().read(1);
      if (!more || more->empty()) break;
      line += *more;
    }
    EXPECT_EQ(line, "ready\n");
    for (const auto& [pid, entry] : process_snapshot())
      if (entry.parent == host_.pid() && entry.image == "claude.exe") return pid;
    ADD_FAILURE() << "the agent under the terminal host was not found";
    return 0;
  }

  // The window belongs to host_'s process, so start_terminal_host() has to come first. It starts
  // minimised, which lets a test see that focusing also restores it.
  platform::Hwnd open_terminal_window(const std::vector<std::string>& tabs) {
    control::FakeWindow w;
    w.exe = "C:\\Program Files\\WindowsApps\\WindowsTerminal.exe";
    w.class_name = "CASCADIA_HOSTING_WINDOW_CLASS";
    w.title = "Windows Terminal";
    w.host_pid = host_.pid();
    const platform::Hwnd h = control::open_window(w);
    control::show(h, platform::kSW_MINIMIZE);
    platform::standin::set_tab_items(h, tabs, 2);
    return h;
  }

  // A session file of the agent, its start time moved by `offset` file-time units.
  void write_session_file(std::uint32_t pid, const std::string& name, std::int64_t offset) {
    auto h = platform::open_process_query(platform::kPROCESS_QUERY_LIMITED_INFORMATION, false, pid);
    ASSERT_TRUE(h);
    // The file's procStart must be in the same unit as the process's own creation time, so the
    // milliseconds are turned into file time, in steps of 100 nanoseconds, before the offset is
    // added.
    const auto created = filetime_of_unix_ms(platform::get_process_creation_ms(*h).value_or(0));
    const std::string folder = machine.host("home/.claude/sessions");
    std::filesystem::create_directories(folder);
    // The file is named after the process id and begins with a UTF-8 byte order mark, which the
    // reader has to accept. The start time is written as a string of digits, not as a JSON number.
    std::ofstream(folder + "/" + std::to_string(pid) + ".json")
        << "\xEF\xBB\xBF{\"pid\":" << pid << ",\"sessionId\":\"cs1\",\"procStart\":\""
        << static_cast<std::uint64_t>(static_cast<std::int64_t>(created) + offset)
        << "\",\"cwd\":\"C:\\\\x\\\\repo\",\"name\":\"" << name << "\"}";
  }

  // Asks for the folder and session id that write_session_file puts on record, so that only the
  // file, the tabs and the processes vary between calls.
  bool focus() { return focus_agent_terminal(machine.win("repo"), true, std::string("cs1")); }

  platform::Process host_;
};

// Goes from a tab that cannot be told apart, to one picked by the session's name, to another
// window taking the foreground. The first part must run before the session file exists.
TEST_F(AgentFocusTest, WindowsTerminalComesForwardAndTheNamedTabIsSelected) {
  const std::uint32_t agent = start_terminal_host();
  ASSERT_NE(agent, 0u);
  const platform::Hwnd h = open_terminal_window({"repo", "repo-old", "notes"});

  // No session file: the folder's name matches two tabs, so none is selected.
  EXPECT_TRUE(focus());
  control::settle();
  EXPECT_FALSE(platform::is_iconic(h));
  EXPECT_EQ(platform::get_foreground_window(), h);
  EXPECT_TRUE(tab_items(h)->selects.empty());
  EXPECT_TRUE(agent_in_front(machine.win("repo"), true));

  // The session file's name picks its tab.
  platform::standin::set_tab_items(h, {"repo", "repo-old", "notes", "fix login - repo"}, 2);
  write_session_file(agent, "fix login", 0);
  EXPECT_TRUE(focus());
  // Index 3 is "fix login - repo": the name from the file needs to be only part of the tab's
  // title. As the earlier call selected nothing, this is the only entry.
  EXPECT_EQ(tab_items(h)->selects, std::vector<std::size_t>{3});

  // Another window in front: not in front any more.
  control::FakeWindow other;
  other.title = "Other";
  control::set_foreground(control::open_window(other));
  EXPECT_FALSE(agent_in_front(machine.win("repo"), true));
}

TEST_F(AgentFocusTest, AStartTimeAMinuteOffLeavesTheSearchToTheProcesses) {
  const std::uint32_t agent = start_terminal_host();
  ASSERT_NE(agent, 0u);
  const platform::Hwnd h = open_terminal_window({"repo", "repo-old", "notes", "fix login - repo"});
  // 600,000,000 steps of 100 nanoseconds are 60 seconds, enough for the file to count as that of
  // another process that had the same id.
  write_session_file(agent, "fix login", 600'000'000);
  EXPECT_TRUE(focus()) << "the process search still finds the window";
  EXPECT_EQ(platform::get_foreground_window(), h);
  EXPECT_TRUE(tab_items(h)->selects.empty()) << "the file's name is not a candidate";
}

// Tab selection is an extra: whatever goes wrong with it, focus() must still answer true. The
// recorded selections add up over the whole test, so the failing cases come first and each is
// undone before the next.
TEST_F(AgentFocusTest, HungOrMissingAutomationStillBringsTheWindowForward) {
  const std::uint32_t agent = start_terminal_host();
  ASSERT_NE(agent, 0u);
  const platform::Hwnd h = open_terminal_window({"repo", "notes", "fix login - repo"});
  write_session_file(agent, "fix login", 0);

  // The automation would take 30 seconds to answer, while the call has to return within 2, so it
  // must give up waiting by itself.
  platform::standin::set_automation_delay(std::chrono::seconds(30));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(focus());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(tab_items(h)->selects.empty());
  platform::standin::set_automation_delay(std::chrono::milliseconds(0));

  platform::standin::fail_automation_class(true);
  EXPECT_TRUE(focus());
  EXPECT_TRUE(tab_items(h)->selects.empty());
  platform::standin::fail_automation_class(false);

  platform::standin::drop_automation2(true);  // no time-outs to set, the rest works
  EXPECT_TRUE(focus());
  // Index 2 is "fix login - repo". A single entry also shows that the delayed call made no
  // selection later on.
  EXPECT_EQ(tab_items(h)->selects, std::vector<std::size_t>{2});

  // The window closed: nothing is found.
  control::close_window(h);
  control::settle();
  // The agent is still running and its session file still exists, but without a window there is
  // nothing to bring forward.
  EXPECT_FALSE(focus());
}

// Here the agent runs under the test process with no terminal host, so it can be reached only
// through the seams, which tie its process id to tab 7.
TEST_F(AgentFocusTest, OwnTerminalTabIsShownAndChimesFollowTheActiveTab) {
  test::AgentProcess agent(machine.host("repo"), "claude", {});
  control::FakeWindow tw;
  tw.title = "Larkspan Terminal";
  const platform::Hwnd terminal = control::open_window(tw);
  std::vector<std::uint32_t> focused;
  std::uint32_t active = 7;
  bool alarm = false;
  AgentTerminalSeams seams;
  seams.term_session_of_pid = [&](std::uint32_t pid) -> std::optional<std::uint32_t> {
    if (pid == agent.pid()) return 7;  // the agent stands for its tab's shell here
    return std::nullopt;
  };
  // `active` and `alarm` are captured by reference, so the steps below change what the seams
  // answer without setting them again.
  seams.active_term_tab = [&]() -> std::optional<std::uint32_t> { return active; };
  seams.terminal_window = [&] { return terminal; };
  seams.send_term_focus = [&](std::uint32_t id) {
    focused.push_back(id);
    return true;
  };
  seams.alarm_playing = [&] { return alarm; };
  set_agent_terminal_seams(seams);

  control::FakeWindow other;
  other.title = "Other";
  // Another window is put in front first, so that the terminal's being in front afterwards is the
  // work of focus().
  control::set_foreground(control::open_window(other));
  EXPECT_TRUE(focus());
  EXPECT_EQ(focused, std::vector<std::uint32_t>{7});
  EXPECT_EQ(platform::get_foreground_window(), terminal);

  const auto chimes = [] { return platform::standin::sound_calls().size(); };
  // Silence needs both conditions: tab 7 is active, and the focus() above has left the terminal in
  // front. Changing either one brings the chime back.
  chime_for(std::string("s1"));
  EXPECT_EQ(chimes(), 0u) << "its tab is active and in front";
  active = 8;
  chime_for(std::string("s1"));
  // An ASSERT, because front() on an empty list in the next line would be undefined.
  ASSERT_EQ(chimes(), 1u) << "another tab is active";
  const auto call = platform::standin::sound_calls().front();
  EXPECT_EQ(call.alias, "SystemNotification");
  EXPECT_EQ(call.flags, platform::kSND_ALIAS | platform::kSND_NODEFAULT | platform::kSND_ASYNC);
  alarm = true;
  // With the alarm on, neither a chime without a session nor one for a tab out of view may sound,
  // so the count stays at 1.
  chime_for(std::nullopt);
  chime_for(std::string("s1"));
  EXPECT_EQ(chimes(), 1u) << "silent while the alarm sounds";
  alarm = false;
  // A session id that is in neither map still chimes, which raises the count to 2.
  chime_for(std::string("unknown"));
  EXPECT_EQ(chimes(), 2u);

  // The shell left the terminal's sessions: nothing, though the terminal window is open.
  seams.term_session_of_pid = [](std::uint32_t) { return std::optional<std::uint32_t>(); };
  set_agent_terminal_seams(seams);
  // The agent process is alive and its folder matches, yet without a tab for it an open terminal
  // window alone does not count as found.
  EXPECT_FALSE(focus());
}

}  // namespace
}  // namespace velmoth
