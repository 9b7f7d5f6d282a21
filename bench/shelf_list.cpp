// The shelf list over 500 items (the `shelf` event's payload and shelf_list's answer), with the
// file associations already cached: one listing of the shelf folder and one record read per
// item, plus the thumbnail check of each visible one. Target: median <= 20 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "platform/standin/registry_control.hpp"
#include "shelf/shelf_state.hpp"
#include "shelf/shelf_store.hpp"

namespace {

struct ShelfData {
  std::filesystem::path root;
  ShelfData() {
    root = std::filesystem::path("/tmp") / ("larkspan-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root / "machine");
    velmoth::platform::set_env("LARKSPAN_STANDIN", (root / "machine").string());
    velmoth::platform::set_env("LOCALAPPDATA", root.string());
    velmoth::platform::init_environment();
    velmoth::platform::standin::registry_seed(nlohmann::ordered_json::parse(R"({
      "HKCU\\Software\\Classes\\.pdf\\shell\\open\\command": {"": "C:\\Apps\\reader.exe %1"},
      "HKCU\\Software\\Classes\\.png\\shell\\open\\command": {"": "C:\\Apps\\viewer.exe %1"}
    })"));
    const std::string dir = velmoth::platform::to_host_path(velmoth::shelf::shelf_dir());
    const char* const names[] = {"report.pdf", "shot.png", "notes.txt", "archive.tar.gz", ".gitignore"};
    for (int i = 0; i < 500; ++i) {
      velmoth::shelf::Item item;
      item.id = velmoth::shelf::make_shelf_id(1'700'000'000'000 + static_cast<std::uint64_t>(i), i);
      item.name = names[i % 5];
      item.size = 1000 + static_cast<std::uint64_t>(i);
      item.added = 1'700'000'000'000 + i;
      item.pinned = i % 50 == 0;
      if (i % 10 == 1) item.used = item.added + 5;
      const auto folder = std::filesystem::path(dir) / item.id;
      std::filesystem::create_directories(folder);
      std::ofstream(folder / item.name) << "held";
      std::ofstream(folder / ".meta.json") << velmoth::shelf::shelf_meta_text(item);
      if (i % 3 != 0) std::ofstream(folder / ".thumb.png") << "png";
    }
    // The associations are looked up once per extension for the run.
    (void)velmoth::shelf::shelf_list_state(velmoth::shelf::shelf_dir());
  }
  ~ShelfData() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

void BM_ShelfList500(benchmark::State& state) {
  static ShelfData data;
  const std::string dir = velmoth::shelf::shelf_dir();
  for (auto _ : state) {
    auto json = velmoth::shelf::shelf_state_json(velmoth::shelf::shelf_list_state(dir));
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_ShelfList500)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
