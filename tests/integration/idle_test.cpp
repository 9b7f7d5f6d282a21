// The program left alone on the default desk: no thread of the native process wakes more often
// than its own waits allow. Wakes are counted (each thread's voluntary context switches over
// 20 s), never timed, so a loaded machine does not change the verdict; what the idleness costs
// is measured by bench/idle_cpu.sh.
#include <gtest/gtest.h>
#include <signal.h>

#include <charconv>
#include <map>
#include <string>
#include <thread>

#include "../support/standin_fixture.hpp"
#include "helpers/program_rig.hpp"
#include "platform/standin/desk/scenario.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using rig::wait_until;

const std::string kIdleExe = VELMOTH_EXE;
constexpr auto kSpan = 20s;

// The most wakes in kSpan of each thread while nobody touches anything (names as the kernel
// keeps them, at most 15 bytes; a name matches an entry it begins with, the longest first).
// Each is what the thread's own waits allow, with room for a wake or two of a neighbour.
struct Allowance {
  std::string_view thread;
  std::uint64_t wakes;
  std::string_view waits;
};
constexpr Allowance kAllowed[] = {
    // Threads that wait on a deadline of their own.
    {"velmoth-tiles", 120, "250 ms while an app is audible and the user was active in 2 min"},
    {"velmoth-badges", 40, "the readers' poll: 1 s while the dock is shown and the user active"},
    {"velmoth-toasts", 12, "the readers' poll, at least the 5 s backoff"},
    {"velmoth-sysstat", 20, "a sample every 2 s while a vask watches"},
    {"velmoth-windows", 30, "the 5 s tick, and the window events of the simulated programs"},
    {"velmoth-tray", 20, "the tray host's 2 s refresh while the user is active"},
    {"velmoth-hits", 12, "5 s while the pointer is away from the bars (cursor hook on)"},
    {"velmoth-top", 12, "the live feed's next deadline: the clock's minute, the media timeline"},
    {"velmoth-osd", 4, "the default output looked up again every 60 s"},
    {"velmoth-memstat", 3, "once a minute"},
    {"velmoth-hang-wa", 6, "the hang watch's heartbeat: a 5 s step while the user is active, else 30 s"},
    {"velmoth-perf", 2, "a sample every 10 minutes"},
    {"velmoth-update", 2, "the first check after 60 s, then once a day"},
    {"velmoth-clash", 2, "one look for clashing shell tools at start"},
    {"velmoth-spend", 2, "a pass over the spend services every 10 minutes or at a month's start"},
    {"velmoth-cal", 2, "a pass over the calendar links every 15 minutes"},
    {"velmoth-claude-", 6, "the status line's usage record: every 5 s while the user is active, else 30 s"},
    {"velmoth-shelf", 2,
     "the shelf's sweep: the next item's end (at most 30 minutes) or a change of the shelf"},
    {"velmoth-agents", 8, "the session scan: 3 s while a transcript is live and the user active, else 15 s"},
    {"velmoth-wsl", 3, "the WSL pass every 30 s"},
    // Threads that wait for work or messages without a limit: a wake is a message from a page,
    // the browser or another thread.
    {"main", 200, "the pages' calls and the events sent to them"},
    {"velmoth-cdp-rea", 80, "the browser's messages: page calls and their answers"},
    {"velmoth-cdp-wri", 80, "our messages to the browser: answers, events, scripts"},
    {"velmoth-com-mta", 40, "jobs of page calls (media, sound, mixer, statistics)"},
    {"velmoth-com-sta", 10, "jobs of page calls (shell)"},
    {"velmoth-async", 10, "tasks of page calls"},
    {"velmoth-blockin", 10, "blocking tasks of page calls"},
    {"velmoth-capture", 2, "the consent store's change notices (none while nothing changes)"},
    {"velmoth-downloa", 4, "the Downloads folder's changes"},
    {"velmoth-wineven", 4, "WinEvent hooks: the simulated programs' window changes"},
    {"velmoth-cursor", 4, "the cursor hook: pointer moves"},
    {"velmoth-desk", 10, "the desk's pump: other programs' queued window changes"},
    {"velmoth-deskctl", 2, "the desk's control endpoint: a request"},
    {"velmoth-instanc", 2, "the instance socket: a second start"},
    {"velmoth-watch", 2, "a shortcut folder's changes"},
    {"velmoth-lnk-sca", 2, "the folder watchers' wake"},
    {"velmoth-shellho", 4, "shell-hook messages"},
    {"velmoth-bright", 2, "brightness events"},
    {"velmoth-keys", 2, "hot keys"},
    {"velmoth-config", 2, "a change of the configuration file"},
    {"velmoth-guard-s", 2, "the guard's start, once"},
};

std::optional<Allowance> allowance_of(std::string_view name) {
  std::optional<Allowance> best;
  for (const auto& a : kAllowed)
    if (name.starts_with(a.thread) && (!best || a.thread.size() > best->thread.size())) best = a;
  return best;
}

struct ThreadWakes {
  std::string name;
  std::uint64_t wakes = 0;
};

// Every thread of `pid` by its id: its name and voluntary context switches so far.
std::map<int, ThreadWakes> wakes_of(int pid) {
  std::map<int, ThreadWakes> out;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    int tid = 0;
    const std::string id = task.path().filename().string();
    std::from_chars(id.data(), id.data() + id.size(), tid);
    ThreadWakes t;
    t.name = rig::read_text(task.path() / "comm");
    if (!t.name.empty() && t.name.back() == '\n') t.name.pop_back();
    const std::string status = rig::read_text(task.path() / "status");
    const std::string_view key = "voluntary_ctxt_switches:";
    if (const auto at = status.find(key); at != std::string::npos) {
      const char* from = status.data() + at + key.size();
      while (*from == ' ' || *from == '\t') ++from;
      std::from_chars(from, status.data() + status.size(), t.wakes);
    }
    if (!t.name.empty()) out[tid] = t;
  }
  return out;
}

class IdleProgram : public test::StandinTest {
 protected:
  void SetUp() override {
    platform::desk::control::set_machine_dir(machine.host("machine"));
    platform::desk::control::reset(platform::desk::default_scenario());
    test::write_host(machine.velmoth(".migrated"), "");
  }
  void TearDown() override {
    for (const auto& p : rig::processes_with_environment(machine.host())) ::kill(p.pid, SIGKILL);
    wait_until([&] { return rig::processes_with_environment(machine.host()).empty(); }, 20s);
  }
  std::string log() const { return rig::read_text(machine.velmoth("velmoth.log")); }
};

TEST_F(IdleProgram, NoThreadWakesMoreOftenThanItsWaitsAllow) {
  auto started = platform::start_process({.program = platform::to_windows_path(kIdleExe)});
  ASSERT_TRUE(started) << started.error();
  const int pid = static_cast<int>(started->pid());
  ASSERT_TRUE(wait_until(
      [&] { return log().find("services started") != std::string::npos && rig::guard_of(kIdleExe, pid); },
      90s, 100ms))
      << log();
  // The start-up's own work (first ticks, the pages' first calls, the first scans) ends first.
  std::this_thread::sleep_for(10s);
  const auto before = wakes_of(pid);
  std::this_thread::sleep_for(kSpan);  // the span counted, not a wait for anything
  const auto after = wakes_of(pid);
  ASSERT_FALSE(after.empty());

  std::string seen;
  for (const auto& [tid, now] : after) {
    const auto then = before.find(tid);
    const std::uint64_t woke = now.wakes - (then == before.end() ? 0 : then->second.wakes);
    seen += now.name + " " + std::to_string(woke) + "\n";
    const auto allowed = allowance_of(now.name);
    if (!allowed) {
      ADD_FAILURE() << "thread " << now.name << " has no entry in the table of waits (woke " << woke
                    << " times)";
      continue;
    }
    EXPECT_LE(woke, allowed->wakes) << now.name << " (" << allowed->waits << ")";
  }
  std::cout << "wakes in " << kSpan.count() << " s:\n" << seen;
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
}

}  // namespace
}  // namespace velmoth
