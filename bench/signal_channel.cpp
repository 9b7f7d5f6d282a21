// The signal channel under a steady load: 16 client processes send signals at 45 a second in
// all (under the 50-a-second limit) for 20 s; each request's time from connect to reply is
// measured by its client. Reports the p50 and p99 of that time and the share of the caller's
// process snapshot in the median request.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.hpp"
#include "platform/named_pipe.hpp"
#include "signal/signal_request.hpp"
#include "signal/signal_server.hpp"
#include "signal/signal_state.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kClients = 16;
constexpr double kPerSecond = 45.0;
constexpr auto kRun = std::chrono::seconds(20);

// One client process: sends at its share of the rate until the end, writes each latency in
// microseconds to `out`.
void run_client(int index, const std::string& name, Clock::time_point begin, int out) {
  const auto gap = std::chrono::duration<double>(kClients / kPerSecond);
  const std::string frame = velmoth::encode_frame(R"({"v":1,"op":"signal","id":"c)" + std::to_string(index) +
                                                  R"(","title":"Load","value":"x"})");
  auto next = begin + std::chrono::duration_cast<Clock::duration>(gap * (index / double(kClients)));
  while (next < begin + kRun) {
    std::this_thread::sleep_until(next);
    next += std::chrono::duration_cast<Clock::duration>(gap);
    const auto t0 = Clock::now();
    const auto pipe = velmoth::platform::open_pipe_client(name);
    if (pipe == velmoth::platform::kINVALID_HANDLE_VALUE) continue;
    velmoth::platform::write_file(pipe, frame, nullptr);
    std::string reply(4096, '\0');
    std::uint32_t got = 0;
    const bool ok =
        velmoth::platform::read_file(pipe, reply, &got) && reply.find("\"ok\":true") != std::string::npos;
    velmoth::platform::close_pipe_handle(pipe);
    const std::int64_t us =
        ok ? std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count() : -1;
    (void)!::write(out, &us, sizeof us);
  }
}

void BM_SignalChannelUnderLoad(benchmark::State& state) {
  const std::string dir = "/tmp/larkspan-bench-signal";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  velmoth::platform::set_env("LARKSPAN_STANDIN", dir);
  velmoth::platform::init_environment();
  const std::string name = velmoth::signal_pipe_name();
  for (auto _ : state) {
    int fds[2];
    if (::pipe(fds) != 0) return state.SkipWithError("no pipe");
    // The clients are another program (a copy of this one under another name): the
    // program's own executable would be named by its parent and share one rate window.
    const std::string client = dir + "/load-client";
    std::filesystem::copy_file("/proc/self/exe", client, std::filesystem::copy_options::overwrite_existing);
    const auto begin = Clock::now() + std::chrono::milliseconds(500);
    const std::string begin_ns = std::to_string(begin.time_since_epoch().count());
    std::vector<pid_t> children;
    for (int i = 0; i < kClients; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(fds[0]);
        const std::string index = std::to_string(i);
        const std::string out = std::to_string(fds[1]);
        ::execl(client.c_str(), client.c_str(), "--client", index.c_str(), name.c_str(), begin_ns.c_str(),
                out.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
      children.push_back(pid);
    }
    ::close(fds[1]);
    velmoth::SignalHub hub;
    if (!velmoth::signal_server_start(hub, name, true)) return state.SkipWithError("channel not started");
    std::vector<std::int64_t> latencies;
    std::int64_t us = 0;
    while (::read(fds[0], &us, sizeof us) == sizeof us) latencies.push_back(us);
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    ::close(fds[0]);
    (void)velmoth::signal_server_start(hub, name, false);

    const auto refused = std::count(latencies.begin(), latencies.end(), -1);
    std::erase(latencies, -1);
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
      return latencies.empty()
                 ? 0.0
                 : latencies[std::min(latencies.size() - 1, std::size_t(q * latencies.size()))] / 1000.0;
    };
    // The snapshot each request takes to name its caller, timed on its own.
    const auto s0 = Clock::now();
    constexpr int kSnapshots = 50;
    for (int i = 0; i < kSnapshots; ++i) benchmark::DoNotOptimize(velmoth::caller_process_snapshot());
    const double snapshot_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - s0).count() / kSnapshots;
    state.counters["requests"] = static_cast<double>(latencies.size());
    state.counters["refused"] = static_cast<double>(refused);
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["snapshot_ms"] = snapshot_ms;
    state.counters["snapshot_share_of_p50"] = at(0.50) > 0 ? snapshot_ms / at(0.50) : 0.0;
  }
}
BENCHMARK(BM_SignalChannelUnderLoad)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--client") {
    velmoth::platform::init_environment();
    const Clock::time_point begin{Clock::duration(std::stoll(argv[4]))};
    run_client(std::stoi(argv[2]), argv[3], begin, std::stoi(argv[5]));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
