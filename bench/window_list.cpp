// The dock's window list rebuilt as the window-events thread rebuilds it on every window event:
// list_top_windows and bar_window_list_json over 200 windows, with the image-path and app-id
// caches warm (every window met before), on one monitor and on three with two further docks.
#include "apps/window_list.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "platform/com.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/standin/desk/control.hpp"

namespace {

using namespace velmoth;
using namespace velmoth::platform;

std::filesystem::path machine_dir() {
  const char* tmp = std::getenv("TMPDIR");
  return std::filesystem::path(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") / "window-list-bench";
}

// 200 windows of 40 programs, a fifth of them not app windows (hidden, tool or untitled), spread
// over `monitors` monitors of 1920 x 1080 side by side.
void setup_desktop(int windows, int monitors, int programs = 40) {
  std::filesystem::create_directories(machine_dir());
  platform::set_env("LARKSPAN_STANDIN", machine_dir().string());
  desk::control::set_machine_dir(machine_dir().string());
  desk::Scenario sc = desk::empty_scenario();
  for (int m = 1; m < monitors; ++m)
    sc.monitors.push_back(
        {"\\\\.\\DISPLAY" + std::to_string(m + 1), Rect{1920 * m, 0, 1920 * (m + 1), 1080}, false, 1.0});
  desk::control::reset(sc);
  for (int i = 0; i < windows; ++i) {
    desk::control::FakeWindow w;
    w.exe = "C:\\Apps\\app" + std::to_string(i % programs) + ".exe";
    w.class_name = "AppWindow" + std::to_string(i % 7);
    w.title = i % 10 == 3 ? "" : "Document " + std::to_string(i) + " - App";
    const int x = 1920 * (i % monitors) + i % 800;
    w.rect = {x, i % 500, x + 640, i % 500 + 480};
    w.visible = i % 10 != 0;
    if (i % 10 == 5) w.ex_style = kWS_EX_TOOLWINDOW;
    desk::control::open_window(w);
  }
}

void BM_ListTopWindows(benchmark::State& state) {
  co_initialize_ex(kCOINIT_MULTITHREADED);
  setup_desktop(static_cast<int>(state.range(0)), 1);
  WindowList list;
  const std::uint32_t own = current_process_id();
  std::size_t listed = list.list_top_windows(own).size();  // warms the caches
  for (auto _ : state) benchmark::DoNotOptimize(list.list_top_windows(own));
  state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListTopWindows)->Arg(200)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// The first list of a desktop of many windows (every window met for the first time: its
// process's image and its app id are read), of one program each or of 40 programs.
void BM_FirstListTopWindows(benchmark::State& state) {
  co_initialize_ex(kCOINIT_MULTITHREADED);
  const int windows = static_cast<int>(state.range(0));
  setup_desktop(windows, 1, static_cast<int>(state.range(1)));
  const std::uint32_t own = current_process_id();
  for (auto _ : state) {
    WindowList list;
    benchmark::DoNotOptimize(list.list_top_windows(own));
  }
}
BENCHMARK(BM_FirstListTopWindows)
    ->Args({10'000, 40})
    ->Args({10'000, 10'000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// What one `windows` event costs: note the foreground, build, split and write the payloads.
void BM_BarWindowListJson(benchmark::State& state) {
  co_initialize_ex(kCOINIT_MULTITHREADED);
  const int monitors = static_cast<int>(state.range(1));
  setup_desktop(static_cast<int>(state.range(0)), monitors);
  std::vector<std::string> devices;
  for (int m = 1; m < monitors; ++m) devices.push_back("\\\\.\\DISPLAY" + std::to_string(m + 1));
  WindowList list;
  list.bar_window_list_json(TaskbarApps::where, devices);  // warms the caches
  for (auto _ : state) benchmark::DoNotOptimize(list.bar_window_list_json(TaskbarApps::where, devices));
  std::error_code ec;
  std::filesystem::remove_all(machine_dir(), ec);
}
BENCHMARK(BM_BarWindowListJson)->Args({200, 1})->Args({200, 3})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
