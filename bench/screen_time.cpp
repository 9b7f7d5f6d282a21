// screen_today over 13 earlier day files of 400 spans each (it runs on the main thread; targets:
// median <= 10 ms cold, when the 13 files are read again, and <= 0.5 ms warm, from the cache).
#include "day/screen_time.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "core/data_folder.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"

namespace {

using velmoth::day::Date;
using velmoth::day::LocalMoment;

constexpr Date kToday{2026, 12, 12};

struct ScreenData {
  std::filesystem::path root;
  ScreenData() {
    root = std::filesystem::path("/tmp") / ("larkspan-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root / "machine");
    velmoth::platform::set_env("LARKSPAN_STANDIN", (root / "machine").string());
    velmoth::platform::set_env("APPDATA", root.string());
    velmoth::platform::init_environment();
    velmoth::forget_data_folder_choice();
    for (int n = 0; n <= 13; ++n) {
      const Date date = velmoth::day::civil_from_days(velmoth::day::days_from_civil(kToday) - n);
      velmoth::day::ScreenDay day = velmoth::day::new_screentime_day(date);
      for (int i = 0; i < 400; ++i) {
        const std::string exe = "app" + std::to_string(i % 25) + ".exe";
        const auto start = static_cast<std::uint32_t>(20'000 + i * 150);
        day.spans.push_back({start, start + 120, exe});
        auto& app = day.apps[exe];
        app.name = "App " + std::to_string(i % 25);
        app.secs += 120;
      }
      (void)velmoth::day::write_screentime_day(day);
    }
  }
  ~ScreenData() { std::filesystem::remove_all(root); }
};

velmoth::day::ScreenTimeSources sources() {
  velmoth::day::ScreenTimeSources s;
  s.enabled = [] { return true; };
  s.now = [] { return LocalMoment{kToday, 60'000'000}; };
  return s;
}

// A fresh state each time: set-up (pruning, today's file) and the 13 earlier files read.
void BM_ScreenTodayCold(benchmark::State& state) {
  ScreenData data;
  for (auto _ : state) {
    velmoth::day::ScreenTime screen(sources());
    benchmark::DoNotOptimize(screen.today());
  }
}
BENCHMARK(BM_ScreenTodayCold)->Unit(benchmark::kMillisecond);

// The same state again: today's apps and spans and the cached summaries.
void BM_ScreenTodayWarm(benchmark::State& state) {
  ScreenData data;
  velmoth::day::ScreenTime screen(sources());
  (void)screen.today();
  for (auto _ : state) benchmark::DoNotOptimize(screen.today());
}
BENCHMARK(BM_ScreenTodayWarm)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
