// `quick_state` from the call to its answer, as a page makes it: through the command entry, a
// task on the async run time, the job on velmoth-com-mta (two radio listings, the internet
// profile, the theme value, the default output and the microphones of the default desktop) and
// the JSON answer back. Target: median at most 100 us.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>

#include "core/core_services.hpp"
#include "core/dispatcher.hpp"
#include "platform/env.hpp"
#include "platform/standin/desk/media_control.hpp"
#include "platform/standin/desk/radio_control.hpp"
#include "quick/quick_commands.hpp"

namespace {

struct BenchMachine {
  std::filesystem::path root;
  BenchMachine() {
    root = std::filesystem::path("/tmp") / ("larkspan-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root / "machine");
    velmoth::platform::set_env("LARKSPAN_STANDIN", (root / "machine").string());
    velmoth::platform::init_environment();
    velmoth::platform::desk::audio::reset_audio(true);
    velmoth::platform::desk::radios::reset_radios(true);
  }
  ~BenchMachine() { std::filesystem::remove_all(root); }
};

struct Latch {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  void open() {
    std::lock_guard lock(mutex);
    done = true;
    cv.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done; });
  }
};

void QuickStateCallToAnswer(benchmark::State& state) {
  BenchMachine machine;
  velmoth::CommandHandlers handlers;
  velmoth::install_quick_commands(handlers);
  velmoth::Dispatcher dispatcher(std::make_shared<velmoth::CoreServices>(), std::move(handlers));
  for (auto _ : state) {
    Latch latch;
    velmoth::Reply reply;
    dispatcher.handle_invoke(
        velmoth::Invoke{velmoth::CommandRequest{"bar", true, "quick_state", velmoth::Json::object()},
                        velmoth::ReplyHandle([&](velmoth::Reply r) {
                          reply = std::move(r);
                          latch.open();
                        })});
    latch.wait();
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(QuickStateCallToAnswer)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
