// Saving and loading a 4 KiB store: the atomic save (write, flush to disk, replace) and the
// damage-checking read.
#include "core/store.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "core/data_folder.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"

namespace {

// A store of about 4 KiB: an array of task-like objects.
std::string four_kib_store() {
  velmoth::Json tasks = velmoth::Json::array();
  int i = 0;
  while (velmoth::dump_json({{"tasks", tasks}}).size() < 4096 - 64) {
    tasks.push_back({{"id", i}, {"text", "water the plants " + std::to_string(i)}, {"done", i % 3 == 0}});
    ++i;
  }
  std::string text = velmoth::dump_json({{"tasks", tasks}});
  text.resize(4096, ' ');  // trailing blanks are valid JSON whitespace
  return text;
}

// A fresh data folder under the temporary folder for the whole run.
struct BenchFolder {
  std::filesystem::path root;
  BenchFolder() {
    root = std::filesystem::path("/tmp") / ("larkspan-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root / "machine");
    velmoth::platform::set_env("LARKSPAN_STANDIN", (root / "machine").string());
    velmoth::platform::set_env("APPDATA", root.string());
    velmoth::platform::init_environment();
    velmoth::forget_data_folder_choice();
  }
  ~BenchFolder() { std::filesystem::remove_all(root); }
};

void BM_SaveJson(benchmark::State& state) {
  BenchFolder folder;
  const std::string bytes = four_kib_store();
  const std::string path = velmoth::data_file("tasks.json");
  for (auto _ : state) {
    if (!velmoth::save_json(path, bytes)) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SaveJson)->Unit(benchmark::kMicrosecond);

void BM_LoadJson(benchmark::State& state) {
  BenchFolder folder;
  const std::string bytes = four_kib_store();
  (void)velmoth::save_json(velmoth::data_file("tasks.json"), bytes);
  const velmoth::JsonCheck check = velmoth::json_check(&velmoth::Json::is_object, 64 * 1024);
  for (auto _ : state) {
    velmoth::Json value = velmoth::load_json("tasks.json", check, velmoth::Json::object());
    if (value.empty()) state.SkipWithError("load gave the default");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadJson)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
