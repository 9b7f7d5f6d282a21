// The connection list as the settings window asks for it, with every service of the catalogue
// switched on (keys saved for the keyed ones) and a .claude.json of 5 MB to scan for the
// signed-in account.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "bench_home.hpp"
#include "services/ai_settings.hpp"
#include "services/connect.hpp"
#include "services/connections.hpp"
#include "services/saved_keys.hpp"
#include "services/service_catalogue.hpp"

namespace {

namespace fs = std::filesystem;

struct Home : velmoth::bench::BenchHome {
  Home() : BenchHome("connect") {
    fs::create_directories(root / "home" / ".claude");
    // Projects first, the account at the end: the scan reads the whole file.
    std::ofstream json(root / "home" / ".claude.json", std::ios::binary);
    json << R"({"projects":{)";
    std::size_t written = 0;
    for (int i = 0; written < (5u << 20); ++i) {
      const std::string entry = (i ? "," : "") + std::string(R"("C:\\work\\project-)") + std::to_string(i) +
                                R"(":{"allowedTools":[],"history":[{"display":")" + std::string(400, 'x') +
                                R"("}]})";
      json << entry;
      written += entry.size();
    }
    json << R"(},"oauthAccount":{"emailAddress":"ana@example.com"}})";
    json.close();
    velmoth::SavedKeys keys;
    for (const auto& s : velmoth::service_catalogue()) {
      if (s.kind == velmoth::ServiceKind::ApiKey) keys[std::string(s.id)] = "sk-" + std::string(40, 'k');
    }
    (void)velmoth::save_saved_keys(velmoth::secrets_bin_path(), keys);
    for (const auto& s : velmoth::service_catalogue())
      (void)velmoth::set_connection(velmoth::connections_json_path(), velmoth::secrets_bin_path(), s.id,
                                    true);
  }
};

void BM_ConnectListEverythingOn(benchmark::State& state) {
  static Home home;
  for (auto _ : state) {
    auto list = velmoth::connect_list();
    if (!list || (*list)["services"].size() != velmoth::service_catalogue().size() ||
        (*list)["services"][0]["found"] != velmoth::Json("ana@example.com"))
      state.SkipWithError("connect_list did not find every service");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ConnectListEverythingOn)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
