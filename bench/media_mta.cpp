// Round trips of the media card's two reads on the MTA worker, as the commands make them: a job
// handed to velmoth-com-mta and its answer waited for. `media_snapshot` over the default
// desktop's player (a session list, its properties, timeline and controls), `sound_state` over
// its speaker and two microphones.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "core/com_workers.hpp"
#include "media/media_sessions.hpp"
#include "media/sound.hpp"
#include "platform/env.hpp"
#include "platform/standin/desk/media_control.hpp"

namespace {

struct BenchMachine {
  std::filesystem::path root;
  BenchMachine() {
    root = std::filesystem::path("/tmp") / ("larkspan-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root / "machine");
    velmoth::platform::set_env("LARKSPAN_STANDIN", (root / "machine").string());
    velmoth::platform::init_environment();
    velmoth::platform::desk::media::reset_media(true);
    velmoth::platform::desk::audio::reset_audio(true);
  }
  ~BenchMachine() { std::filesystem::remove_all(root); }
};

void MediaSnapshotOnMta(benchmark::State& state) {
  BenchMachine machine;
  for (auto _ : state) {
    auto answer = velmoth::com_mta_wait([] { return velmoth::write_media_state(velmoth::media_snapshot()); });
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(MediaSnapshotOnMta)->Unit(benchmark::kMicrosecond);

void SoundStateOnMta(benchmark::State& state) {
  BenchMachine machine;
  for (auto _ : state) {
    auto answer = velmoth::com_mta_wait(
        [] { return velmoth::dump_json(velmoth::sound_state_json(velmoth::default_output_state())); });
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(SoundStateOnMta)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
