// The program's life across processes, with real processes of the built program: the guard
// gives Windows' taskbar back when the program is killed; a restart replaces the instance and
// ends the old guard, and nothing else; a plain second start opens the settings window; the
// shared browser failing after the first minute restarts the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "../support/standin_fixture.hpp"
#include "helpers/program_rig.hpp"
#include "platform/standin/desk/scenario.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using rig::Taskbar;
using rig::wait_until;
using testing::HasSubstr;

constexpr std::string_view kReady = "start: bar windows built";
const std::string kGuardExe = VELMOTH_EXE;

std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// A process started as `argv` that takes the number `pid`, when the system lets it choose
// (clone3 with set_tid); 0 when it cannot.
int start_with_number(int pid, std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  clone_args clone{};
  pid_t wanted = pid;
  clone.exit_signal = SIGCHLD;
  clone.set_tid = reinterpret_cast<std::uint64_t>(&wanted);
  clone.set_tid_size = 1;
  const long got = ::syscall(SYS_clone3, &clone, sizeof clone);
  if (got == 0) {
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return got > 0 ? static_cast<int>(got) : 0;
}

// One answer of the browser's debugging server on 127.0.0.1:`port`, or nothing.
std::optional<std::string> http_get(int port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string text;
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    // The browser may keep the connection open: read until the body is as long as it says.
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      char buf[8192];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
      const auto body = text.find("\r\n\r\n");
      const auto length_at = text.find("Content-Length:");
      if (body != std::string::npos && length_at != std::string::npos && length_at < body &&
          text.size() - body - 4 >= std::stoul(text.substr(length_at + 15)))
        break;
    }
  }
  ::close(fd);
  const auto body = text.find("\r\n\r\n");
  if (body == std::string::npos) return std::nullopt;
  return text.substr(body + 4);
}

class GuardLife : public test::StandinTest {
 protected:
  struct Instance {
    platform::Process process;  // a handle to it (ours, or opened)
    int pid = 0;
    int guard = 0;
  };

  void SetUp() override {
    platform::desk::control::set_machine_dir(machine.host("machine"));
    platform::desk::control::reset(platform::desk::default_scenario());
    test::write_host(machine.velmoth(".migrated"), "");  // an earlier run: bars, not the first run's setup
  }
  void TearDown() override {
    // Whatever a failed test left running goes, so that the next test starts clean.
    for (const auto& p : rig::processes_with_environment(machine.host())) ::kill(p.pid, SIGKILL);
    wait_until([&] { return rig::processes_with_environment(machine.host()).empty(); }, 20s);
    platform::unset_env("VELMOTH_RIG_CDP");
  }

  std::string log() const { return rig::read_text(machine.velmoth("velmoth.log")); }
  std::filesystem::path restore_file() const { return machine.velmoth("taskbar-before.txt"); }

  // Waits until the instance `pid` has built its bars (the `ready`-th such line of the log) and
  // runs its guard.
  Instance await_ready(platform::Process process, int pid, std::size_t ready) {
    Instance run{std::move(process), pid, 0};
    const bool up = wait_until(
        [&] {
          if (count_of(log(), kReady) < ready) return false;
          run.guard = rig::guard_of(kGuardExe, pid).value_or(0);
          return run.guard != 0;
        },
        90s, 50ms);
    EXPECT_TRUE(up) << "instance " << pid << " never came up with its guard; log:\n" << log();
    return run;
  }

  Instance start_program() {
    const std::size_t ready = count_of(log(), kReady) + 1;
    auto started = platform::start_process({.program = platform::to_windows_path(kGuardExe)});
    EXPECT_TRUE(started) << started.error();
    if (!started) return {};
    const int pid = static_cast<int>(started->pid());
    return await_ready(std::move(*started), pid, ready);
  }

  // The instance that a restart of `old_pid` started (`velmoth --after <old_pid>`), once ready.
  Instance replacement_of(int old_pid, std::size_t ready) {
    int pid = 0;
    EXPECT_TRUE(wait_until(
        [&] {
          auto found = rig::program_processes(kGuardExe, {"--after", std::to_string(old_pid)});
          pid = found.empty() ? 0 : found.front().pid;
          return pid != 0;
        },
        30s));
    auto handle = platform::open_process(static_cast<std::uint32_t>(pid));
    EXPECT_TRUE(handle.has_value());
    if (!handle) return {};
    return await_ready(std::move(*handle), pid, ready);
  }

  // A second start with these arguments; its exit code.
  std::optional<std::uint32_t> second_start(std::vector<std::string> args) {
    auto p =
        platform::start_process({.program = platform::to_windows_path(kGuardExe), .args = std::move(args)});
    if (!p || p->wait(60s) != platform::WaitResult::Exited) return std::nullopt;
    return p->exit_code();
  }

  // Ends the instance as a user would, then checks that nothing of this machine still runs.
  void quit_and_expect_no_strays(Instance& run) {
    EXPECT_EQ(second_start({"quit"}), 0u);
    EXPECT_EQ(run.process.wait(60s), platform::WaitResult::Exited);
    expect_no_strays();
  }
  void expect_no_strays() {
    EXPECT_TRUE(wait_until([&] { return rig::processes_with_environment(machine.host()).empty(); }, 30s))
        << "still running: " << [&] {
             std::string all;
             for (const auto& p : rig::processes_with_environment(machine.host()))
               all += std::to_string(p.pid) + " " + (p.args.empty() ? "" : p.args[0]) + "\n";
             return all;
           }();
  }
};

TEST_F(GuardLife, KillingTheProgramGivesTheTaskbarBack) {
  // The state before the hide differs per round, so each round's restore is its own.
  for (const std::uint32_t before :
       {platform::kABS_ALWAYSONTOP, platform::kABS_AUTOHIDE | platform::kABS_ALWAYSONTOP, std::uint32_t{0}}) {
    SCOPED_TRACE("state before the hide " + std::to_string(before));
    platform::AppBarData d;
    d.lparam = before;
    platform::sh_app_bar_message(platform::kABM_SETSTATE, d);
    ASSERT_EQ(Taskbar::state(), before);

    Instance run = start_program();
    ASSERT_NE(run.guard, 0);
    Taskbar::hide_as_the_bars_do(restore_file());
    ASSERT_FALSE(Taskbar::shown());
    ASSERT_EQ(Taskbar::state(), platform::kABS_AUTOHIDE);

    ASSERT_EQ(::kill(run.pid, SIGKILL), 0);
    ASSERT_EQ(run.process.wait(30s), platform::WaitResult::Exited);
    EXPECT_TRUE(wait_until([&] { return !std::filesystem::exists(restore_file()); }, 30s));
    EXPECT_TRUE(Taskbar::shown());
    EXPECT_EQ(Taskbar::state(), before);
    EXPECT_TRUE(wait_until([&] { return !rig::host_alive(run.guard); }, 10s)) << "the guard stayed";
    expect_no_strays();
  }
  EXPECT_THAT(log(), testing::Not(HasSubstr("guard: did not start")));
}

// A restart ends the old guard before the old instance exits: the old guard never gets to give
// the (still recorded) taskbar back, and the new instance waits for the old one to end.
TEST_F(GuardLife, RestartReplacesTheInstanceAndEndsTheOldGuard) {
  Instance old = start_program();
  ASSERT_NE(old.guard, 0);
  Taskbar::hide_as_the_bars_do(restore_file());

  EXPECT_EQ(second_start({"--ReStart"}), 0u);
  Instance fresh = replacement_of(old.pid, 2);
  ASSERT_NE(fresh.pid, 0);
  EXPECT_EQ(old.process.wait(std::chrono::milliseconds(0)), platform::WaitResult::Exited)
      << "the new instance came up before the old one had ended";
  EXPECT_EQ(old.process.exit_code(), 0u);
  EXPECT_FALSE(rig::host_alive(old.guard));
  EXPECT_NE(fresh.guard, old.guard);
  // Ended by the restart, not by the old instance's end: it never restored.
  EXPECT_TRUE(std::filesystem::exists(restore_file())) << log();
  EXPECT_FALSE(Taskbar::shown());

  quit_and_expect_no_strays(fresh);
}

// The guard's number now belongs to another process: another program, then even another start
// of this program's executable (same path, another creation time). A restart leaves it alone.
TEST_F(GuardLife, ARestartNeverEndsAnotherProcessThatHasTheGuardsNumber) {
  auto sleeper = platform::start_process({.program = "sleep", .args = {"600"}});
  ASSERT_TRUE(sleeper) << sleeper.error();
  const std::vector<std::vector<std::string>> impostors = {
      {"/bin/sleep", "600"},
      {kGuardExe, "--guard", std::to_string(sleeper->pid())},  // a guard, but of another process
  };
  Instance run = start_program();
  std::size_t ready = 1;
  for (const auto& argv : impostors) {
    SCOPED_TRACE("the number taken by " + argv[0]);
    ASSERT_NE(run.guard, 0);
    ASSERT_EQ(::kill(run.guard, SIGKILL), 0);
    ASSERT_TRUE(
        wait_until([&] { return !std::filesystem::exists("/proc/" + std::to_string(run.guard)); }, 10s));
    const int other = start_with_number(run.guard, argv);
    if (other == 0) {
      run.process.terminate();
      run.process.wait(30s);
      sleeper->terminate();
      GTEST_SKIP() << "this system does not let a process choose its number (clone3 set_tid): "
                   << std::strerror(errno);
    }
    ASSERT_EQ(other, run.guard);

    EXPECT_EQ(second_start({"restart"}), 0u);
    Instance fresh = replacement_of(run.pid, ++ready);
    EXPECT_EQ(run.process.wait(30s), platform::WaitResult::Exited);
    EXPECT_TRUE(rig::host_alive(other)) << "the restart ended a process that was not its guard";
    ::kill(other, SIGKILL);
    EXPECT_EQ(::waitpid(other, nullptr, 0), other);
    run = std::move(fresh);
  }
  sleeper->terminate();
  sleeper->wait();
  quit_and_expect_no_strays(run);
}

TEST_F(GuardLife, APlainSecondStartOpensTheSettingsWindowOnce) {
  // The simulated session runs under the test-rig account, so the browsers open their debugging
  // ports: 9222 the shared one, 9223 the settings window's own once it has one.
  test::write_host(machine.host("machine/session-user"), "WDAGUtilityAccount\n");
  platform::set_env("VELMOTH_RIG_CDP", "1");
  Instance run = start_program();
  auto settings_pages = [] {
    std::size_t n = 0;
    for (int port : {9222, 9223})
      if (const auto list = http_get(port, "/json/list")) n += count_of(*list, "/settings.html#\"");
    return n;
  };
  EXPECT_EQ(settings_pages(), 0u);
  EXPECT_EQ(second_start({}), 0u);
  EXPECT_TRUE(wait_until([&] { return settings_pages() == 1; }, 60s, 200ms)) << log();
  EXPECT_EQ(second_start({"--some", "thing"}), 0u);  // raised again, not opened twice
  EXPECT_TRUE(
      wait_until([&] { return count_of(log(), "a second start asked for the settings window") == 2; }, 30s));
  EXPECT_EQ(settings_pages(), 1u);
  EXPECT_THAT(log(), testing::Not(HasSubstr("settings window failed")));
  quit_and_expect_no_strays(run);
}

// The shared browser failing in the first minute is reloaded; failing later restarts the
// program: the notice is kept for the next start and a new instance takes over. By nature this
// waits for the program's first minute to pass (a suite of its own, which runs beside the
// other browser tests).
class GuardLifeAfterAMinute : public GuardLife {};
TEST_F(GuardLifeAfterAMinute, TheSharedBrowserFailingRestartsTheProgram) {
  // The pages are watched for failures once they have loaded: their titles on the debugging port
  // show that they are there, and the first failure comes well after that.
  test::write_host(machine.host("machine/session-user"), "WDAGUtilityAccount\n");
  platform::set_env("VELMOTH_RIG_CDP", "1");
  const auto started = rig::Clock::now();
  Instance old = start_program();
  ASSERT_NE(old.guard, 0);
  auto shared_browser = [&]() -> int {
    for (const auto& p : rig::host_processes())
      if (p.parent == old.pid && p.exe.find("chrom") != std::string::npos) return p.pid;
    return 0;
  };
  auto crash_log = [&] { return rig::read_text(machine.velmoth("crash.log")); };
  auto pages_loaded = [] {
    const auto list = http_get(9222, "/json/list");
    return list && list->find("\"title\": \"Velmoth\"") != std::string::npos &&
           list->find("\"title\": \"Velmoth top\"") != std::string::npos;
  };
  ASSERT_TRUE(wait_until(pages_loaded, 60s, 200ms));
  ASSERT_TRUE(wait_until([&] { return rig::Clock::now() - started > 15s; }, 30s, 500ms));

  const int first = shared_browser();
  ASSERT_NE(first, 0);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(wait_until([&] { return count_of(crash_log(), "action=Reload") >= 1; }, 30s)) << crash_log();
  int second = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        second = shared_browser();
        return second != 0 && second != first;
      },
      60s))
      << "the browser did not come back";

  // The program's first minute (it started after `started`).
  ASSERT_TRUE(wait_until([&] { return rig::Clock::now() - started > 62s; }, 90s, 1s));
  ASSERT_EQ(::kill(second, SIGKILL), 0);
  EXPECT_TRUE(wait_until([&] { return count_of(crash_log(), "action=Restart") == 1; }, 30s)) << crash_log();
  Instance fresh = replacement_of(old.pid, 2);
  ASSERT_NE(fresh.pid, 0);
  EXPECT_EQ(old.process.wait(30s), platform::WaitResult::Exited);
  EXPECT_FALSE(rig::host_alive(old.guard));
  EXPECT_THAT(rig::read_text(machine.velmoth("notice.json")), HasSubstr("webview"));
  quit_and_expect_no_strays(fresh);
}

// The guard's modes on their own, without the application: the launcher, the guard watching a
// process, and `--restore-taskbar`.
class GuardModes : public test::StandinTest {
 protected:
  void SetUp() override {
    platform::desk::control::set_machine_dir(machine.host("machine"));
    platform::desk::control::reset(platform::desk::default_scenario());
  }
  void TearDown() override { platform::unset_env("LARKSPAN_JOB_NO_BREAKAWAY"); }
  std::filesystem::path restore_file() const { return machine.velmoth("taskbar-before.txt"); }

  struct Launch {
    std::optional<std::uint32_t> code;
    std::string out;
  };
  Launch launch_guard_for(std::uint32_t pid) {
    auto p = platform::start_process({.program = platform::to_windows_path(kGuardExe),
                                      .args = {"--guard-launch", std::to_string(pid)},
                                      .std_out = platform::StdHandle::Pipe});
    EXPECT_TRUE(p) << p.error();
    if (!p) return {};
    Launch l;
    l.out = p->stdout_pipe().read_all().value_or("");
    EXPECT_EQ(p->wait(30s), platform::WaitResult::Exited);
    l.code = p->exit_code();
    return l;
  }
  static int session_of(int pid) {
    const std::string stat = rig::read_text("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    char state = 0;
    int parent = 0, group = 0, session = 0;
    rest >> state >> parent >> group >> session;
    return session;
  }
};

TEST_F(GuardModes, TheLauncherReportsADetachedGuardThatRestoresWhenItsProcessEnds) {
  for (const bool job_forbids_breakaway : {false, true}) {
    SCOPED_TRACE(job_forbids_breakaway ? "inside a job that forbids breaking away" : "free to break away");
    if (job_forbids_breakaway) platform::set_env("LARKSPAN_JOB_NO_BREAKAWAY", "1");
    auto watched = platform::start_process({.program = "sleep", .args = {"600"}});
    ASSERT_TRUE(watched) << watched.error();

    const Launch launch = launch_guard_for(watched->pid());
    EXPECT_EQ(launch.code, 0u);
    ASSERT_THAT(launch.out, testing::MatchesRegex("guard-pid [0-9]+\n"));
    const int guard = std::stoi(launch.out.substr(10));
    const auto guards = rig::program_processes(kGuardExe, {"--guard", std::to_string(watched->pid())});
    ASSERT_EQ(guards.size(), 1u);
    EXPECT_EQ(guards.front().pid, guard);
    EXPECT_NE(session_of(guard), session_of(static_cast<int>(::getpid()))) << "not detached";

    platform::AppBarData d;
    d.lparam = platform::kABS_ALWAYSONTOP;
    platform::sh_app_bar_message(platform::kABM_SETSTATE, d);
    Taskbar::hide_as_the_bars_do(restore_file());
    watched->terminate();
    EXPECT_TRUE(wait_until([&] { return !rig::host_alive(guard); }, 30s));
    EXPECT_FALSE(std::filesystem::exists(restore_file()));
    EXPECT_TRUE(Taskbar::shown());
    EXPECT_EQ(Taskbar::state(), platform::kABS_ALWAYSONTOP);
  }
}

// Without the restore file nothing is taken: the guard leaves the taskbar as it finds it.
TEST_F(GuardModes, AGuardWithNothingToGiveBackTouchesNothing) {
  auto watched = platform::start_process({.program = "sleep", .args = {"600"}});
  ASSERT_TRUE(watched) << watched.error();
  const Launch launch = launch_guard_for(watched->pid());
  ASSERT_EQ(launch.code, 0u);
  const int guard = std::stoi(launch.out.substr(10));
  platform::show_window(platform::desk::control::explorer_tray(), platform::kSW_HIDE);
  watched->terminate();
  EXPECT_TRUE(wait_until([&] { return !rig::host_alive(guard); }, 30s));
  EXPECT_FALSE(Taskbar::shown());
}

TEST_F(GuardModes, RestoreTaskbarModeGivesTheTaskbarBack) {
  platform::AppBarData d;
  d.lparam = platform::kABS_AUTOHIDE | platform::kABS_ALWAYSONTOP;
  platform::sh_app_bar_message(platform::kABM_SETSTATE, d);
  Taskbar::hide_as_the_bars_do(restore_file());
  auto p = platform::start_process({.program = platform::to_windows_path(kGuardExe),
                                    .args = {"--restore-taskbar"},
                                    .std_err = platform::StdHandle::Pipe});
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->stderr_pipe().read_all().value_or("?"), "");
  EXPECT_EQ(p->wait(30s), platform::WaitResult::Exited);
  EXPECT_EQ(p->exit_code(), 0u);
  EXPECT_FALSE(std::filesystem::exists(restore_file()));
  EXPECT_TRUE(Taskbar::shown());
  EXPECT_EQ(Taskbar::state(), platform::kABS_AUTOHIDE | platform::kABS_ALWAYSONTOP);
}

}  // namespace
}  // namespace velmoth
