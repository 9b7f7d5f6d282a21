// The program's life across processes: a start that sets up its bars and services, a quit
// handed over by a second start, and an end that leaves nothing running behind it. Each test
// starts the real program with its browser (run under the browser lock).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../support/standin_fixture.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/processes_view.hpp"
#include "platform/standin/system32.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using test::read_host;
using test::write_host;
using testing::HasSubstr;
using testing::Not;

struct Seen {
  platform::ProcessId pid;
  std::int64_t created_ms;
  std::string exe;
};

class Life : public test::StandinTest {
 protected:
  Life() { platform::unset_env("LARKSPAN_HEADFUL"); }
  // A test that failed half-way leaves no program running.
  ~Life() override {
    for (auto pid : started_) {
      auto p = platform::open_process(pid);
      if (p && p->wait(std::chrono::milliseconds(0)) != platform::WaitResult::Exited) {
        (void)platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE), .args = {"quit"}});
        if (p->wait(20s) != platform::WaitResult::Exited) p->terminate();
      }
    }
  }

  platform::Process start(std::vector<std::string> args = {}) {
    platform::StartInfo info;
    info.program = platform::to_windows_path(VELMOTH_EXE);
    info.args = std::move(args);
    auto p = platform::start_process(info);
    EXPECT_TRUE(p) << (p ? "" : p.error());
    started_.push_back(p->pid());
    return std::move(*p);
  }

  std::string log() const { return read_host(machine.velmoth("velmoth.log")); }

  // Polls the log until it holds `text`, for at most `limit`.
  bool log_shows(const std::string& text, std::chrono::seconds limit = 60s) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Every process below `root` now, with its creation time.
  static std::vector<Seen> descendants(platform::ProcessId root) {
    std::vector<Seen> found;
    auto snap = platform::toolhelp_process_snapshot();
    if (!snap) return found;
    std::vector<platform::ProcessId> parents{root};
    for (std::size_t i = 0; i < parents.size(); ++i) {
      for (const auto& e : *snap) {
        if (e.parent_pid != parents[i] || e.pid == root) continue;
        parents.push_back(e.pid);
        auto h = platform::open_process_query(platform::PROCESS_QUERY_LIMITED_INFORMATION, false, e.pid);
        if (h) found.push_back({e.pid, h->created_ms, e.exe_file});
      }
    }
    return found;
  }

  // Polls the process table until the program's browser runs below it.
  std::vector<Seen> browser_running_below(platform::ProcessId root, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      auto below = descendants(root);
      for (const auto& s : below)
        if (s.exe.find("chrom") != std::string::npos) return below;
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }

  // Processes of this executable other than `main`, created since `main` (its guard, once
  // started), polled until there is one, for at most `limit`.
  static std::vector<Seen> others_of_this_exe(platform::ProcessId main, std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    const auto main_query = platform::open_process_query(platform::PROCESS_QUERY_LIMITED_INFORMATION, false, main);
    const std::int64_t since = main_query ? main_query->created_ms : 0;
    const std::string exe = platform::to_windows_path(VELMOTH_EXE);
    for (;;) {
      std::vector<Seen> found;
      for (const auto& e : platform::toolhelp_process_snapshot().value_or(std::vector<platform::ProcessEntry>{})) {
        if (e.pid == main) continue;
        auto image = platform::process_image_path(e.pid);
        auto h = platform::open_process_query(platform::PROCESS_QUERY_LIMITED_INFORMATION, false, e.pid);
        // Windows names the image with its ".exe".
        if (image && (platform::same_path(*image, exe) || platform::same_path(*image, exe + ".exe")) && h &&
            h->created_ms >= since)
          found.push_back({e.pid, h->created_ms, e.exe_file});
      }
      if (!found.empty() || std::chrono::steady_clock::now() >= end) return found;
      std::this_thread::sleep_for(50ms);
    }
  }

  // The processes of `seen` that still run (the same process: same id and creation time),
  // polled for at most `limit` while they wind down.
  static std::vector<std::string> still_running(const std::vector<Seen>& seen, std::chrono::seconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::vector<std::string> left;
      for (const auto& s : seen) {
        auto h = platform::open_process_query(platform::PROCESS_QUERY_LIMITED_INFORMATION, false, s.pid);
        if (h && h->created_ms == s.created_ms) left.push_back(s.exe + " " + std::to_string(s.pid));
      }
      if (left.empty() || std::chrono::steady_clock::now() >= end) return left;
      std::this_thread::sleep_for(50ms);
    }
  }

 private:
  std::vector<platform::ProcessId> started_;
};

// The guard and the browser end with the program.
TEST_F(Life, AQuitFromASecondStartEndsTheRunningProgramAndLeavesNothingBehind) {
  write_host(machine.velmoth("config.json"), "{}");  // an earlier run: a normal start
  auto program = start();
  ASSERT_TRUE(log_shows("start: services started")) << log();
  EXPECT_THAT(log(), HasSubstr("start: bar windows built"));
  auto below = browser_running_below(program.pid());
  ASSERT_FALSE(below.empty()) << "no browser below the program";
  const auto guard = others_of_this_exe(program.pid());
  ASSERT_FALSE(guard.empty()) << "no guard";
  below.insert(below.end(), guard.begin(), guard.end());

  // The second start hands "quit" to the running program and ends at once.
  auto second = start({"quit"});
  ASSERT_EQ(second.wait(60s), platform::WaitResult::Exited);
  EXPECT_EQ(second.exit_code(), 0u);
  EXPECT_THAT(log(), HasSubstr("start: quit asked by a second start"));

  ASSERT_EQ(program.wait(60s), platform::WaitResult::Exited);
  EXPECT_EQ(program.exit_code(), 0u);
  EXPECT_THAT(still_running(below), testing::IsEmpty());
  EXPECT_THAT(log(), Not(HasSubstr("setup window")));
}

TEST_F(Life, AFirstRunOpensTheSetupWindowAndSwitchesStartAtSignInOnOnce) {
  namespace fs = std::filesystem;
  auto first = start();
  const auto marker = machine.velmoth("setup-start-default");
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!test::host_exists(marker) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(test::host_exists(marker)) << log();
  const auto tasks = platform::standin::scheduled_tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].name, "Larkspan");
  const fs::path task_file = fs::path(machine.host("machine")) / "Windows/System32/Tasks/larkspan.xml";
  const auto registered_at = fs::last_write_time(task_file);
  // The setup window instead of bars: the only window of a first run brings up the browser.
  EXPECT_FALSE(browser_running_below(first.pid()).empty());
  EXPECT_THAT(log(), Not(HasSubstr("start: bar windows built")));
  EXPECT_THAT(log(), Not(HasSubstr("setup window failed")));

  auto quit = start({"quit"});
  ASSERT_EQ(quit.wait(60s), platform::WaitResult::Exited);
  ASSERT_EQ(first.wait(60s), platform::WaitResult::Exited);
  EXPECT_EQ(first.exit_code(), 0u);

  // What the setup page leaves behind makes the next start a normal one.
  write_host(machine.velmoth("config.json"), "{}");
  auto next = start();
  ASSERT_TRUE(log_shows("start: services started")) << log();
  EXPECT_EQ(platform::standin::scheduled_tasks().size(), 1u);
  EXPECT_EQ(fs::last_write_time(task_file), registered_at);  // not registered again
  auto quit_next = start({"quit"});
  ASSERT_EQ(quit_next.wait(60s), platform::WaitResult::Exited);
  ASSERT_EQ(next.wait(60s), platform::WaitResult::Exited);
}

}  // namespace
}  // namespace velmoth
