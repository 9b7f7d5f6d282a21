// The performance log: the lines an interval writes, the process family it samples, and the
// thread on a hand-moved clock.
#include "maint/perf_log.hpp"

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "platform/standin/processes_view_control.hpp"

namespace velmoth {
namespace {

constexpr std::uint64_t kMs = 10'000;  // 100 ns units in a millisecond
constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint32_t kIdle = 600'000;

ProcessSample sample(std::map<std::uint32_t, std::uint64_t> cpu, std::uint64_t ws = 0) {
  return {std::move(cpu), ws};
}

TEST(PerfMeter, BreachLines) {
  struct Case {
    const char* what;
    std::uint64_t cpu_ms;
    std::uint64_t elapsed;
    std::uint32_t idle;
    std::uint64_t ws;
    const char* line;  // nullptr: nothing
  };
  const Case cases[] = {
      {"51 a minute while idle", 510, 600'000, kIdle, 0, "7 BREACH cpu_idle=51ms/min>50"},
      {"50 a minute while idle", 500, 600'000, kIdle, 0, nullptr},
      {"user active", 60'000, 600'000, kIdle - 1, 0, nullptr},
      {"the PC slept", 60'000, 1'200'000, kIdle, 0, nullptr},
      {"800 MiB", 0, 600'000, 0, 800 * kMiB, nullptr},
      {"801 MiB", 0, 600'000, 0, 801 * kMiB, "7 BREACH ws=801MB>800"},
      {"both, CPU first", 1000, 600'000, kIdle, 900 * kMiB, "7 BREACH cpu_idle=100ms/min>50 ws=900MB>800"},
      {"no time passed", 1000, 0, kIdle, 0, nullptr},
  };
  for (const auto& c : cases) {
    PerfMeter meter(sample({{1, 1000 * kMs}}));
    const auto lines = meter.interval(sample({{1, (1000 + c.cpu_ms) * kMs}}, c.ws), c.elapsed, c.idle, 7);
    if (c.line) {
      ASSERT_EQ(lines.size(), 1u) << c.what;
      EXPECT_EQ(lines[0], c.line) << c.what;
    } else {
      EXPECT_TRUE(lines.empty()) << c.what << ": " << (lines.empty() ? "" : lines[0]);
    }
  }
}

TEST(PerfMeter, NewProcessesCountWholeAndEndedOnesNothing) {
  // Process 2 ended; process 3 started during the interval with 600 ms of CPU; process 1 went
  // backwards (counts 0).
  PerfMeter meter(sample({{1, 900 * kMs}, {2, 5'000 * kMs}}));
  const auto lines = meter.interval(sample({{1, 800 * kMs}, {3, 600 * kMs}}), 600'000, kIdle, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "1 BREACH cpu_idle=60ms/min>50");
}

TEST(PerfMeter, HourLineOnEverySixthSample) {
  PerfMeter meter(sample({{1, 0}}));
  std::uint64_t cpu = 0;
  std::vector<std::string> all;
  // Idle rates 10, 40, 20 (the largest kept); an active interval at a higher rate never counts;
  // working sets up to 700 MiB.
  const std::pair<std::uint64_t, std::uint32_t> intervals[] = {{100, kIdle}, {400, kIdle}, {200, kIdle},
                                                               {5000, 0},    {0, kIdle},   {0, kIdle}};
  std::uint64_t ws = 600;
  for (const auto& [used, idle] : intervals) {
    cpu += used * kMs;
    for (auto& l : meter.interval(sample({{1, cpu}, {2, 0}}, (ws += 20) * kMiB), 600'000, idle, 9))
      all.push_back(l);
  }
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], "9 hour ws_max=720MB cpu_idle_max=40ms/min procs=2");
  // The next hour starts from zero: no idle interval gives a maximum of 0.
  all.clear();
  for (int i = 0; i < 6; ++i)
    for (auto& l : meter.interval(sample({{1, cpu}}, kMiB), 600'000, 0, 10)) all.push_back(l);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], "10 hour ws_max=1MB cpu_idle_max=0ms/min procs=1");
}

TEST(ProcessFamily, NamesAndParents) {
  const std::vector<platform::ProcessEntry> entries = {
      {20, 11, "msedgewebview2.exe"},  // child of a child: found on a later pass
      {11, 10, "MSEDGEWEBVIEW2.EXE"},  // capitals count
      {12, 10, "node.exe"},            // another name: not taken
      {13, 12, "msedgewebview2.exe"},  // below another name: not taken
      {14, 10, "VelMoth.exe"},        {15, 99, "msedgewebview2.exe"},  // another parent
  };
  EXPECT_EQ(process_family(entries, 10), (std::vector<std::uint32_t>{10, 11, 20, 14}));
}

TEST(SampleProcesses, OwnProcessAndTheRuntimesChildren) {
  const auto self = platform::current_process_id();
  const auto before = platform::standin::simulated_processes_source();
  platform::standin::set_simulated_processes([self] {
    std::vector<platform::standin::SimulatedProcess> list(2);
    list[0].pid = 4'000'001;
    list[0].parent_pid = self;
    list[0].image_path = "C:\\Program Files\\Runtime\\msedgewebview2.exe";
    list[0].cpu_100ns = 1234;
    list[0].working_set = 300 * kMiB;
    list[1] = list[0];
    list[1].pid = 4'000'002;
    list[1].image_path = "C:\\Windows\\notepad.exe";
    return list;
  });
  const ProcessSample s = sample_processes();
  platform::standin::set_simulated_processes(before);
  ASSERT_TRUE(s.cpu.contains(self));
  EXPECT_EQ(s.cpu.at(4'000'001), 1234u);
  EXPECT_FALSE(s.cpu.contains(4'000'002));
  EXPECT_GT(s.working_set, 300 * kMiB);  // the runtime's and our own
}

TEST(PerfThread, HandMovedClock) {
  std::uint64_t clock = 0;
  std::uint64_t cpu = 0;
  int sleeps = 0;
  std::vector<std::string> lines;
  PerfHooks hooks;
  hooks.sample = [&] { return sample({{1, cpu}}, 801 * kMiB); };
  hooks.idle_ms = [] { return kIdle; };
  hooks.now_secs = [&] { return 1'700'000'000 + clock / 1000; };
  hooks.monotonic_ms = [&] { return clock; };
  hooks.sleep = [&] {
    if (sleeps++ == 6) return false;
    clock += 600'000;
    cpu += 510 * kMs;
    return true;
  };
  hooks.append = [&](const std::string& l) { lines.push_back(l); };
  run_perf_thread(hooks);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "1700000600 BREACH cpu_idle=51ms/min>50 ws=801MB>800");
  EXPECT_EQ(lines[6], "1700003600 hour ws_max=801MB cpu_idle_max=51ms/min procs=1");
}

}  // namespace
}  // namespace velmoth
