// The simulated desktop under the window list's load: one EnumWindows pass over 200 windows
// with the class, title, process and visibility of each, as the dock's window list asks.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "platform/standin/desk/control.hpp"
#include "platform/window.hpp"

namespace {

using namespace velmoth::platform;

// The desktop is reset before the windows are opened, so repeated calls do not add to one another.
// With 200 windows, 40 program names serve five windows each.
void setup_desktop(int windows) {
  const auto dir = std::filesystem::temp_directory_path() / "desk-bench";
  std::filesystem::create_directories(dir);
  desk::control::set_machine_dir(dir.string());
  desk::control::reset(desk::empty_scenario());
  for (int i = 0; i < windows; ++i) {
    desk::control::FakeWindow w;
    w.exe = "C:\\Apps\\app" + std::to_string(i % 40) + ".exe";
    w.class_name = "AppWindow" + std::to_string(i % 7);
    w.title = "Document " + std::to_string(i) + " - App";
    w.rect = {i % 800, i % 500, i % 800 + 640, i % 500 + 480};
    // Every fifth window is hidden, 40 of 200, so the visibility query has both kinds to answer
    // for.
    w.visible = i % 5 != 0;
    desk::control::open_window(w);
  }
}

void BM_EnumWindowsWithQueries(benchmark::State& state) {
  // Setup stays outside the timed loop. The library may call this function again with more
  // iterations, and each call rebuilds the folder that the previous one removed.
  setup_desktop(static_cast<int>(state.range(0)));
  std::size_t seen = 0;
  for (auto _ : state) {
    enum_windows([&](Hwnd h) {
      std::string cls = get_class_name(h);
      std::string title = internal_get_window_text(h);
      ThreadProcess tp = get_window_thread_process_id(h);
      bool visible = is_window_visible(h);
      benchmark::DoNotOptimize(cls);
      benchmark::DoNotOptimize(title);
      benchmark::DoNotOptimize(tp);
      benchmark::DoNotOptimize(visible);
      ++seen;
      return true;
    });
  }
  // The mean number of windows per pass: seen adds up over all iterations, so it is divided by
  // their count.
  state.counters["windows"] = static_cast<double>(seen) / static_cast<double>(state.iterations());
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "desk-bench", ec);
}
BENCHMARK(BM_EnumWindowsWithQueries)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
