// The statistics thread's own cost: processor time per sample (every reading of a cycle: memory,
// processor times, network, graphics, and the drives once a virtual minute) with the thread run
// back to back on a clock whose waits pass at once; and the wakes and samples while nobody
// watches or while the session is locked (both should be 0 samples; no thread at all when nobody
// watches).
#include "media/sysstat.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <memory>

#include "core/events.hpp"

namespace {

using namespace velmoth;

// Waits pass at once; the time moves on by what was waited.
class FastClock final : public ServiceClock {
 public:
  std::uint64_t now_ms() override { return now_.load(); }
  bool wait_for(std::unique_lock<std::mutex>&, std::condition_variable&, std::uint64_t ms,
                const std::function<bool()>& done) override {
    {
      std::lock_guard lock(mutex_);
      ++waits_;
      changed_.notify_all();
    }
    if (done()) return true;
    now_.fetch_add(ms);
    return done();
  }
  std::uint64_t waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  // Blocks (without spinning, so that the process's processor time is the sampling thread's)
  // until `n` waits have passed.
  void await_waits(std::uint64_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waits_ >= n; });
  }

 private:
  std::atomic<std::uint64_t> now_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t waits_ = 0;
};

class NoWindows : public EventSink {
 public:
  void deliver(const EventTarget&, std::string, std::shared_ptr<const std::string>) override {}
  std::vector<std::string> window_labels() const override { return {"top"}; }
};

void BM_SysstatCpuPerSample(benchmark::State& state) {
  for (auto _ : state) {
    FastClock clock;
    auto sink = std::make_shared<NoWindows>();
    EventOutlet events;
    events.connect(sink);
    Sysstat stats(SysstatNeighbours{}, clock);
    const std::clock_t cpu0 = std::clock();
    stats.watch("top", static_cast<std::uint8_t>(state.range(0)), events);
    clock.await_waits(2'000);
    const std::clock_t cpu1 = std::clock();
    const auto samples = stats.samples();
    stats.stop();
    state.counters["us_per_sample"] =
        1e6 * static_cast<double>(cpu1 - cpu0) / CLOCKS_PER_SEC / static_cast<double>(samples);
  }
}

void BM_SysstatIdle(benchmark::State& state) {
  for (auto _ : state) {
    FastClock clock;
    auto sink = std::make_shared<NoWindows>();
    EventOutlet events;
    events.connect(sink);
    std::atomic<bool> locked{state.range(0) == 1};
    Sysstat stats(SysstatNeighbours{{}, {}, [&] { return locked.load(); }, {}}, clock);
    if (state.range(0) == 1) {
      stats.watch("top", 2, events);
      clock.await_waits(1'000);
    }
    state.SetLabel(state.range(0) == 1 ? "session locked, one watcher" : "nobody watches");
    state.counters["samples"] = static_cast<double>(stats.samples());
    state.counters["thread"] = stats.running() ? 1 : 0;
    state.counters["wakes"] = static_cast<double>(clock.waits());
    stats.stop();
  }
}

}  // namespace

BENCHMARK(BM_SysstatCpuPerSample)->Arg(1)->Arg(6)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SysstatIdle)->Arg(0)->Arg(1)->Iterations(1);
BENCHMARK_MAIN();
