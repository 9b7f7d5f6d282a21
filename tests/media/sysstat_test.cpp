// System statistics: the rules of one sample, the drives, and the sampling thread stepped by a
// manual clock against the machine's own /proc figures.
#include "media/sysstat.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/events.hpp"
#include "manual_clock.hpp"
#include "platform/env.hpp"
#include "platform/standin/gpu_control.hpp"
#include "support/command_fixture.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using platform::SystemTimes;

// Checks the statistics from the inside out: first the pure rules for rounding, rates and judging
// a sample by tables, then the drives, then the sampling thread, then its commands. The thread
// tests own a manual clock and step one cycle at a time: note the number of waits, move the clock,
// and wait until the thread is back. The first cycle only gives a baseline, so a payload takes
// two. Processor and memory figures come from the real machine and are compared within tolerances,
// while graphics figures are simulated.
TEST(SysstatRules, RoundingKeepsSmallJitterOut) {
  struct Case {
    // The unit is 107,374,182 bytes, a tenth of a GiB cut to a whole number, so 8 GiB is 80 units
    // or 8,589,934,560, slightly below the input. The other rule keeps two leading digits: 155
    // becomes 160, and 99 has no more than two and stays.
    std::uint64_t in, tenth_gib, two_digits;
  };
  const Case cases[] = {
      {8'589'934'592, 8'589'934'560, 8'600'000'000},  // 8 GiB shows as 8.0 GB
      {12'345, 0, 12'000},
      {99, 0, 99},
      {150, 0, 150},
      {155, 0, 160},
      {99'999, 0, 100'000},
      {53'687'091, 107'374'182, 54'000'000},  // half a tenth rounds up
      {53'687'090, 0, 54'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(round_tenth_gib(c.in), c.tenth_gib);
    EXPECT_EQ(round_two_digits(c.in), c.two_digits);
  }
}

TEST(SysstatRules, NetworkRatesAcrossWrapsAndInterfaceChanges) {
  struct Case {
    const char* name;
    // A reading is the interface number followed by its two byte counters; counters of different
    // interfaces cannot be compared.
    std::optional<NetReading> before, now;
    std::uint64_t elapsed;
    NetRates want;
  };
  // Steady traffic of 12,345 bytes in 1,000 ms rounds to 12,000. In the wrap case 296 bytes lead
  // up to 2^32 and 200 follow, giving 496 and so 500. A fall from 100,000 to 50 would mean over 4
  // GB in a second if taken for a wrap, so it gives 0, as does a fall from a value that never
  // fitted 32 bits.
  const Case cases[] = {
      {"steady", NetReading{3, 1'000, 500}, NetReading{3, 13'345, 650}, 1'000, {12'000, 150}},
      {"a 32-bit wrap of 496 bytes", NetReading{3, 4'294'967'000, 0}, NetReading{3, 200, 0}, 1'000, {500, 0}},
      {"another interface", NetReading{3, 0, 0}, NetReading{4, 5'000, 5'000}, 1'000, {0, 0}},
      {"a fall too large for a wrap", NetReading{3, 100'000, 0}, NetReading{3, 50, 0}, 1'000, {0, 0}},
      {"a 64-bit counter that fell", NetReading{3, 1ull << 33, 0}, NetReading{3, 5, 0}, 1'000, {0, 0}},
      {"no reading before", std::nullopt, NetReading{3, 5'000, 5'000}, 1'000, {0, 0}},
      {"no reading now", NetReading{3, 0, 0}, std::nullopt, 1'000, {0, 0}},
      {"no time passed", NetReading{3, 0, 0}, NetReading{3, 5'000, 5'000}, 0, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(net_rates(c.before, c.now, c.elapsed), c.want);
  }
}

TEST(SysstatRules, ProcessorLoadAndWhichSamplesCount) {
  // The order is idle, kernel, user, and kernel time includes idle time, so the total is kernel
  // plus user.
  const SystemTimes t0{1'000, 3'000, 2'000};
  // 400 idle of 1,000 (kernel 600 incl. idle + user 400): 60 % busy.
  EXPECT_EQ(cpu_percent(t0, SystemTimes{1'400, 3'600, 2'400}), 60u);
  // One unit of kernel time passed and none of it idle, so the load is 1 of 1.
  EXPECT_EQ(cpu_percent(t0, SystemTimes{1'000, 3'001, 2'000}), 100u);
  EXPECT_EQ(memory_percent(1, 3), 33u);
  // A total of zero answers 0 instead of dividing by it.
  EXPECT_EQ(memory_percent(5, 0), 0u);

  const std::pair<std::uint64_t, SystemTimes> prev{10'000, t0};
  // Against t0 this is 100 more idle, 200 more kernel and 100 more user, a plausible step, so in
  // most cases the time alone decides.
  const SystemTimes grew{1'100, 3'200, 2'100};
  struct Case {
    const char* name;
    std::optional<std::pair<std::uint64_t, SystemTimes>> previous;
    std::uint64_t now;
    SystemTimes times;
    std::uint64_t interval;
    SampleUse want;
  };
  // The limit is three intervals, inclusive: at 5 s a gap of 15,000 ms is still sent and 20,000 ms
  // is not, and at 2 s a gap of 7,000 ms is over the 6,000 allowed. Beyond it the figures would
  // average over a long pause, so the sample only becomes the new baseline.
  const Case cases[] = {
      {"the first sample", std::nullopt, 10'400, grew, 5'000, SampleUse::baseline},
      {"250 ms after the previous", prev, 10'250, grew, 5'000, SampleUse::too_soon},
      {"a regular cycle", prev, 15'000, grew, 5'000, SampleUse::send},
      {"exactly three intervals", prev, 25'000, grew, 5'000, SampleUse::send},
      {"20 s without a cycle at 5 s", prev, 30'000, grew, 5'000, SampleUse::baseline},
      {"7 s at 2 s", prev, 17'000, grew, 2'000, SampleUse::baseline},
      {"idle time went backwards", prev, 15'000, SystemTimes{900, 3'200, 2'100}, 5'000, SampleUse::baseline},
      {"no processor time passed", prev, 15'000, t0, 5'000, SampleUse::baseline},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judge_sample(c.previous, c.now, c.times, c.interval), c.want);
  }
}

TEST(SysstatRules, ModeBytes) {
  // With 2 set, 1 is dropped, so 3 becomes 2 and 7 becomes 6; without it 1 is filled in, so 4
  // becomes 5. The 4 is kept as it is, and 8 is ignored, leaving 1.
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {{1, 1}, {2, 2}, {3, 2}, {4, 5},
                                                         {5, 5}, {6, 6}, {7, 6}, {8, 1}};
  // The cast is for the message: a byte would be printed as a character.
  for (auto [mode, entry] : cases) EXPECT_EQ(watcher_entry(mode), entry) << int(mode);
}

class SysstatDisks : public test::StandinTest {};

TEST_F(SysstatDisks, TheSystemDriveComesFirstAndMatchesStatvfs) {
  // The folder is what gives the simulated machine a second drive beside C:.
  std::filesystem::create_directories(machine.host("machine/drives/d"));
  // A lower-case drive is understood, and the answer is in upper case whichever way it was asked.
  const auto d_first = read_disks("d:");
  ASSERT_EQ(d_first.size(), 2u);
  EXPECT_EQ(d_first[0].path, "D:");
  EXPECT_EQ(d_first[1].path, "C:");
  const auto c_first = read_disks("C:");
  ASSERT_EQ(c_first.size(), 2u);
  EXPECT_EQ(c_first[0].path, "C:");

  const auto root = std::filesystem::space("/");
  EXPECT_EQ(c_first[0].total, root.capacity);
  // Other programs write to the disk between the two readings, so free space may differ by 256 MiB
  // while the capacity must agree exactly.
  EXPECT_NEAR(static_cast<double>(c_first[0].free), static_cast<double>(root.available), 256.0 * 1024 * 1024);

  platform::set_env("SystemDrive", "d:");
  const auto disk = system_disk_free();
  // Unset before the first assertion, which could leave the test early and hand the variable on to
  // later tests.
  platform::unset_env("SystemDrive");
  ASSERT_TRUE(disk);
  EXPECT_EQ(disk->path, "D:");
  EXPECT_GT(disk->total, 0u);
}

// ---- the thread ----

// The machine's own figures, read the way a person would check them.
struct ProcStat {
  std::uint64_t busy = 0, total = 0;
};
// Reads the summary line: the label, then eight tick counters. Fields 3 and 4 are idle and waiting
// for input or output, and neither counts as busy.
ProcStat read_proc_stat() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  std::uint64_t v[8] = {};
  in >> cpu;
  for (auto& x : v) in >> x;
  ProcStat s;
  for (auto x : v) s.total += x;
  s.busy = s.total - v[3] - v[4];
  return s;
}
// Returns kilobytes, or 0 when the key is not found. The colon is part of the first word of a
// line, so it is added to the key before comparing.
std::uint64_t meminfo_kb(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string k;
    std::uint64_t kb = 0;
    if (f >> k >> kb && k == key + ":") return kb;
  }
  return 0;
}

// The processors this test may run on (a CPU set can leave out some of the machine's).
unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // If the set cannot be read, the processor count is used; that may be reported as 0 when
  // unknown, hence the lower limit of 1.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// Collects events from the sampling thread while the test reads them and changes the window
// labels, so each access takes the mutex. The thread looks at the labels to see which windows
// still exist.
class WindowsSink : public EventSink {
 public:
  void deliver(const EventTarget& target, std::string name,
               std::shared_ptr<const std::string> payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({target, std::move(name), Json::parse(*payload)});
  }
  std::vector<std::string> window_labels() const override {
    std::lock_guard lock(mutex_);
    return labels_;
  }
  void set_labels(std::vector<std::string> labels) {
    std::lock_guard lock(mutex_);
    labels_ = std::move(labels);
  }
  // Returns a copy, so the test can go through it while the thread adds more.
  std::vector<test::SentEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> labels_{"bar", "top"};
  std::vector<test::SentEvent> events_;
};

class SysstatThread : public test::StandinTest {
 protected:
  test::ManualClock clock;
  std::atomic<bool> locked{false};
  std::shared_ptr<WindowsSink> sink = std::make_shared<WindowsSink>();
  EventOutlet events;
  // Declared after the clock, the lock flag and the outlet it uses, so it is destroyed before
  // them. The one neighbour filled in tells whether the session is locked.
  Sysstat stats{SysstatNeighbours{{}, {}, [this] { return locked.load(); }, {}}, clock};

  SysstatThread() { events.connect(sink); }
  // Sampling stops before the simulated graphics are reset, so no cycle reads them halfway
  // through.
  ~SysstatThread() override {
    stats.stop();
    platform::standin::reset_gpu_simulation();
  }

  // One cycle after `ms`: moves the clock on and waits until the thread waits again. The
  // machine's processor time moves on first, or the sample would count as no time passed.
  void step(std::uint64_t ms) {
    const auto before = read_proc_stat().total;
    while (read_proc_stat().total == before) {
    }
    // Read before the clock moves: afterwards the thread might already be waiting again, and the
    // test would wait for one cycle too many. A failed assertion leaves this method only, so the
    // calling test carries on.
    const auto n = clock.waits();
    clock.advance(ms);
    ASSERT_TRUE(clock.await_waits(n + 1));
  }
  // Registers and waits until the new thread waits for its first cycle.
  Json watch(const std::string& label, std::uint8_t mode) {
    const auto n = clock.waits();
    Json answer = stats.watch(label, mode, events);
    // An expectation, because a fatal assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(clock.await_waits(n + 1));
    return answer;
  }
  std::vector<Json> sent() {
    std::vector<Json> out;
    for (auto& e : sink->events())
      if (e.name == "sysstat") out.push_back(e.payload);
    return out;
  }
};

TEST_F(SysstatThread, FiguresMatchTheMachineAndABusyLoopRaisesTheProcessor) {
  EXPECT_EQ(watch("top", 2), Json(nullptr));  // nothing sent yet
  EXPECT_EQ(clock.next_wait_ms(), 400u);

  // Every core this test may use busy from before the baseline until after the sample.
  std::atomic<bool> spin{true};
  std::atomic<unsigned> spinning{0};
  std::vector<std::thread> spinners;
  // The load is measured over the whole machine, but the spinners can only fill the processors
  // this process may use, so both counts are needed.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned usable = std::min(cores, usable_cores());
  for (unsigned i = 0; i < usable; ++i)
    spinners.emplace_back([&] {
      // Counting in lets the test wait until each spinner really runs before it takes its first
      // reading.
      spinning.fetch_add(1);
      // Volatile keeps the compiler from removing the loop's work.
      volatile std::uint64_t x = 0;
      while (spin.load(std::memory_order_relaxed)) x = x + 1;
    });
  while (spinning.load() < usable) std::this_thread::yield();

  const ProcStat a = read_proc_stat();
  step(400);  // the baseline
  EXPECT_TRUE(sent().empty());
  // Let the machine count half a second of every core's time before the next sample.
  while (read_proc_stat().total < a.total + 50 * cores) {
  }
  step(400);
  const ProcStat b = read_proc_stat();
  spin.store(false);
  for (auto& t : spinners) t.join();

  const auto payloads = sent();
  ASSERT_EQ(payloads.size(), 1u);
  const Json& s = payloads[0];
  // The test's two readings lie just outside the thread's two samples, so the spans differ a
  // little and 10 points of tolerance are allowed.
  const double expected_cpu =
      100.0 * static_cast<double>(b.busy - a.busy) / static_cast<double>(b.total - a.total);
  EXPECT_NEAR(s["cpu"].get<double>(), expected_cpu, 10.0);
  // At least half of the machine, or half of the share of it the spinners could take.
  EXPECT_GE(s["cpu"].get<int>(), static_cast<int>(50 * usable / cores));

  const std::uint64_t total = meminfo_kb("MemTotal") * 1024;
  const std::uint64_t used = total - meminfo_kb("MemAvailable") * 1024;
  EXPECT_EQ(s["memTotal"].get<std::uint64_t>(), round_tenth_gib(total));
  // Memory use moves between the thread's reading and this one, so 3 points are allowed; the total
  // does not move and is compared exactly after rounding.
  EXPECT_NEAR(s["memPct"].get<double>(), 100.0 * static_cast<double>(used) / static_cast<double>(total), 3.0);
  EXPECT_EQ(s["memUsed"].get<std::uint64_t>() % 107'374'182, 0u);
  EXPECT_EQ(s["disks"][0]["path"], "C:");
  EXPECT_EQ(s["gpu"], Json(nullptr));
  // Nobody asked for graphics in this mode, so the missing reading does not claim that the machine
  // has no card.
  EXPECT_EQ(s["gpuNone"], false);
  const std::vector<std::string> keys = {"cpu", "memPct", "memUsed", "memTotal", "down",
                                         "up",  "disks",  "gpu",     "gpuNone"};
  // Keys are taken in the order they were sent, so a changed order fails here as well as a missing
  // key.
  std::vector<std::string> got;
  for (auto it = s.begin(); it != s.end(); ++it) got.push_back(it.key());
  EXPECT_EQ(got, keys);
  // The next watch answers what was sent; the open panel samples every 2 s.
  EXPECT_EQ(stats.watch("top", 2, events), s);
  EXPECT_EQ(clock.next_wait_ms(), 2'000u);
}

TEST_F(SysstatThread, PausesWhileTheSessionIsLockedAndStartsAfreshAfter) {
  watch("top", 1);
  step(400);
  step(400);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(clock.next_wait_ms(), 5'000u);

  locked.store(true);
  // Taken before the locked cycles, to show that they wake and go back to waiting without reading
  // the machine.
  const auto sampled = stats.samples();
  // This cycle finds the session locked, sends nothing and waits three times as long as before.
  step(5'000);
  EXPECT_EQ(clock.next_wait_ms(), 15'000u);
  step(15'000);
  EXPECT_EQ(stats.samples(), sampled);  // nothing read while locked
  EXPECT_EQ(sent().size(), 1u);

  locked.store(false);
  // Unlocking wakes nobody, so it is noticed when the 15 s wait ends. By then 35 s have passed
  // since the last sample, and the load over that time would mean little.
  step(15'000);  // a new baseline
  EXPECT_EQ(stats.samples(), sampled + 1);
  EXPECT_EQ(clock.next_wait_ms(), 400u);
}

TEST_F(SysstatThread, EndsWithTheLastWatcherOrItsClosedWindow) {
  sink->set_labels({"bar", "top", "top-2"});
  watch("top", 5);
  // The thread already runs for top. The shorter interval of top-2 applies to the common cycle,
  // hence 2,000 ms below.
  watch("top-2", 2);  // the wish changed: a cycle at once (the baseline)
  step(400);
  EXPECT_EQ(clock.next_wait_ms(), 2'000u);
  const auto payloads = sent();
  ASSERT_EQ(payloads.size(), 2u);
  // One sample serves both windows, and bar gets nothing.
  EXPECT_EQ(payloads[0], payloads[1]);
  // Every vask window gets it, `top` first.
  std::vector<std::string> targets;
  for (auto& e : sink->events()) targets.push_back(e.target.value_or("*"));
  EXPECT_EQ(targets, (std::vector<std::string>{"top", "top-2"}));

  // The open panel leaves: the interval becomes 5 s and the waiting thread runs a cycle at once.
  const auto n = clock.waits();
  stats.watch("top-2", 0, events);
  ASSERT_TRUE(clock.await_waits(n + 1));

  // `top` closes without withdrawing: its entry goes at the next cycle, and the thread with it.
  sink->set_labels({"bar"});
  // The clock is moved directly: step would wait for the thread to come back, and this thread
  // ends.
  clock.advance(5'000);
  ASSERT_TRUE(stats.await_no_thread(std::chrono::seconds(10)));
  EXPECT_FALSE(stats.running());
  // A new thread starts from nothing.
  sink->set_labels({"bar", "top"});
  // The null answer shows that the last payload went with the old thread and is not handed to the
  // new watcher.
  EXPECT_EQ(watch("top", 1), Json(nullptr));
  EXPECT_TRUE(stats.running());
  stats.watch("top", 0, events);
  ASSERT_TRUE(stats.await_no_thread(std::chrono::seconds(10)));
}

TEST_F(SysstatThread, AKickStartsACycleWithoutWaiting) {
  watch("top", 1);
  step(400);
  EXPECT_EQ(clock.next_wait_ms(), 400u);
  // Without this pause in the test the kicked sample could find no processor time passed and would
  // become a baseline instead of being sent.
  const auto before = read_proc_stat().total;
  while (read_proc_stat().total == before) {
  }
  // The sample must also not come too soon after the baseline: 250 ms is refused by the rules
  // above, 300 ms is enough.
  clock.advance(300);  // short of the 400 ms wait
  // Counted after the clock moved: at 300 ms the wait is not over, so the thread looks and keeps
  // waiting, and the next wait can only come from the kick.
  const auto n = clock.waits();
  stats.kick();
  ASSERT_TRUE(clock.await_waits(n + 1));
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(SysstatThread, GraphicsReadingOrItsAbsence) {
  struct Case {
    const char* name;
    std::vector<platform::DxgiAdapterDesc> adapters;
    Json gpu;
    bool none;
  };
  platform::DxgiAdapterDesc hardware{"Card", 0xC9E3, 0, 4ull << 30, 0};
  platform::DxgiAdapterDesc software{"Basic Render Driver", 0x1, 0, 0, platform::kDXGI_ADAPTER_FLAG_SOFTWARE};
  // Counters name their adapter by this identifier, made of the high and low halves 0 and 0xC9E3
  // of the hardware adapter above, so a mismatch would leave the card without figures.
  const std::string luid = "luid_0x00000000_0x0000C9E3";
  // The load of 35.2 is sent as 35. The 300 MiB in use are 2.93 tenths of a GiB, rounded to 3
  // units of 107,374,182, and the 4 GiB of the card are 40 units. The software adapter yields no
  // reading even though the counters are still there.
  const Case cases[] = {
      {"a hardware adapter",
       {hardware},
       Json{{"pct", 35}, {"memUsed", 322'122'546}, {"memTotal", 4'294'967'280}, {"name", "Card"}},
       false},
      {"only a software adapter", {software}, Json(nullptr), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::standin::set_simulated_adapters(c.adapters);
    platform::standin::set_simulated_gpu_counters({{"pid_1_" + luid + "_phys_0_eng_0_engtype_3D", 0, 35.2}},
                                                  {{luid + "_phys_0", 0, 300.0 * 1024 * 1024}});
    watch("top", 4);
    step(400);
    step(400);
    const auto payloads = sent();
    ASSERT_FALSE(payloads.empty());
    // The sink keeps the payloads of both cases, so the latest one belongs to this case.
    EXPECT_EQ(payloads.back()["gpu"], c.gpu);
    EXPECT_EQ(payloads.back()["gpuNone"], c.none);
    // Ends the thread so that the next case starts a new one, with its own baseline and adapters.
    stats.stop();
  }
}

// ---- the commands ----

class SysstatCommands : public test::CommandTest {
 protected:
  SysstatCommands() {
    change_handlers([](CommandHandlers& h) { install_sysstat_commands(h, program_sysstat()); });
  }
  // The commands use the program's own statistics object, which outlives the fixture, so its
  // thread has to be stopped here.
  ~SysstatCommands() override { program_sysstat().stop(); }
};

TEST_F(SysstatCommands, WatchAnswersTheLastPayloadAndDiskFreeTheSystemDrive) {
  EXPECT_EQ(test::json_of(call("sysstat_watch", {{"mode", 1}}, "top")), Json(nullptr));
  EXPECT_TRUE(program_sysstat().running());
  // 256 does not fit a byte and must be refused: cut down to 0 it would withdraw the watcher.
  EXPECT_EQ(test::error_of(call("sysstat_watch", {{"mode", 256}}, "top")).empty(), false);
  EXPECT_EQ(test::json_of(call("sysstat_watch", {{"mode", 0}}, "top")), Json(nullptr));

  const Json disk = test::json_of(call("disk_free"));
  EXPECT_EQ(disk["path"], "C:");
  EXPECT_EQ(disk["total"].get<std::uint64_t>(), std::filesystem::space("/").capacity);
}

}  // namespace
}  // namespace velmoth
