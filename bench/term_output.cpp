// The terminal's output path under a flood: `cat` of a 200 MB text file through one session (a
// pseudo console, the reader, the pump) to an in-process channel that writes each message as
// JSON text, as the page channel does. Reports the throughput, the messages per second and the
// process's peak memory (the session's queue and messages are capped at 4 MiB and 1 MiB).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "base/json.hpp"
#include "platform/paths.hpp"
#include "terminal/output_pump.hpp"
#include "terminal/sessions.hpp"

namespace {

constexpr std::size_t kBytes = 200u << 20;

long peak_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return 0;
}

void BM_TermOutput(benchmark::State& state) {
  const std::string file = "/tmp/velmoth-term-output.txt";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::string line = "0123456789 the quick brown fox jumps over the lazy dog 0123456789 äöü ✓\n";
    for (std::size_t n = 0; n < kBytes; n += line.size()) out << line;
  }
  for (auto _ : state) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::size_t bytes = 0, messages = 0;
    velmoth::OutputChannel channel{[&](const velmoth::Json& j) {
                                     const std::string text = j.dump();
                                     std::lock_guard l(m);
                                     if (messages++ == 0 && std::getenv("TERM_OUTPUT_SHOW"))
                                       std::fputs(text.c_str(), stderr);
                                     if (j.contains("data"))
                                       bytes += j["data"].get_ref<const std::string&>().size();
                                     return true;
                                   },
                                   [&] {
                                     std::lock_guard l(m);
                                     done = true;
                                     cv.notify_all();
                                   }};
    state.counters["before_MiB"] = peak_kib() / 1024.0;
    const auto t0 = std::chrono::steady_clock::now();
    auto spawned = velmoth::spawn_console_process(
        // A host program takes host paths as its arguments.
        "\"" + velmoth::platform::to_windows_path("/bin/cat") + "\" " + file, "", 200, 50);
    if (!spawned) {
      state.SkipWithError(spawned.error().c_str());
      return;
    }
    auto cell = std::make_shared<std::atomic<std::uint32_t>>(0);
    (void)velmoth::term_start(1, channel, cell, std::move(spawned->output));
    std::thread waiter([session = std::move(spawned->session), cell]() mutable {
      {
        std::lock_guard l(session->process_mutex);
        (void)session->process.wait();
        cell->store(session->process.exit_code().value_or(0));
      }
      session.reset();
    });
    {
      std::unique_lock l(m);
      cv.wait(l, [&] { return done; });
    }
    waiter.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["MB_per_s"] = bytes / 1e6 / seconds;
    state.counters["messages_per_s"] = messages / seconds;
    state.counters["output_MB"] = bytes / 1e6;
    state.counters["peak_MiB"] = peak_kib() / 1024.0;
  }
  std::remove(file.c_str());
}
BENCHMARK(BM_TermOutput)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
