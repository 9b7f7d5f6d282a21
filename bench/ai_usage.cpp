// The local AI usage readers on large logs: the Codex card over 6 session logs of 50 MB in 8 day
// folders, first with nothing read yet (cold) and then with 10 new lines in each log between
// requests (warm); and a cold scan of the token usage over 60 Claude and 60 Codex logs of 5 MB.
#include <benchmark/benchmark.h>
#include <date/date.h>
#include <date/tz.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "bench_home.hpp"
#include "core/data_folder.hpp"
#include "services/codex_usage.hpp"
#include "services/local_usage.hpp"

namespace {

namespace fs = std::filesystem;

std::int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string token_line(std::int64_t secs) {
  return R"({"timestamp":)" + std::to_string(secs) +
         R"(,"type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":{"used_percent":12,)"
         R"("window_minutes":300,"resets_at":)" +
         std::to_string(secs + 3600) +
         R"(},"secondary":{"used_percent":40,"window_minutes":10080,"resets_at":)" +
         std::to_string(secs + 300000) + "}}}}\n";
}

// A log of `bytes` made of `line` repeated, ending with `last`.
void write_log(const fs::path& path, std::size_t bytes, const std::string& line, const std::string& last) {
  fs::create_directories(path.parent_path());
  std::string block;
  while (block.size() < (1u << 20)) block += line;
  std::ofstream out(path, std::ios::binary);
  std::size_t written = 0;
  while (written + block.size() + last.size() < bytes) {
    out << block;
    written += block.size();
  }
  out << last;
}

struct Home : velmoth::bench::BenchHome {
  Home() : BenchHome("ai") {
    const std::int64_t now = now_secs();
    const std::string other =
        R"({"timestamp":"x","type":"response_item","payload":{"type":"message","text":")" +
        std::string(300, 'a') + "\"}}\n";
    // Eight day folders, the six logs spread over the newest ones.
    for (int d = 0; d < 8; ++d) {
      const fs::path day = root / "codex" / "sessions" / "2026" / "12" / ("0" + std::to_string(d + 1));
      fs::create_directories(day);
      if (d < 6)
        write_log(day / ("rollout-" + std::to_string(d) + ".jsonl"), 50u << 20, other, token_line(now - 60));
    }
  }
  std::vector<fs::path> rollouts() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root / "codex"))
      if (e.is_regular_file()) out.push_back(e.path());
    return out;
  }
};

Home& home() {
  static Home h;
  return h;
}

void BM_CodexUsageCold(benchmark::State& state) {
  home();
  for (auto _ : state) {
    {
      std::lock_guard lock(velmoth::session_limit_cache().mutex);
      velmoth::session_limit_cache().map.clear();
    }
    auto card = velmoth::codex_usage();
    if (!card.source) state.SkipWithError("no session reading");
    benchmark::DoNotOptimize(card);
  }
}
BENCHMARK(BM_CodexUsageCold)->Unit(benchmark::kMillisecond);

void BM_CodexUsageWarm(benchmark::State& state) {
  const auto logs = home().rollouts();
  (void)velmoth::codex_usage();
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& log : logs) {
      std::ofstream out(log, std::ios::binary | std::ios::app);
      for (int i = 0; i < 10; ++i) out << token_line(now_secs() - 30);
    }
    state.ResumeTiming();
    auto card = velmoth::codex_usage();
    benchmark::DoNotOptimize(card);
  }
}
BENCHMARK(BM_CodexUsageWarm)->Unit(benchmark::kMillisecond);

// 60 Claude and 60 Codex logs of 5 MB, written today.
void BM_AiModelsCold(benchmark::State& state) {
  const fs::path root = home().root;
  const std::int64_t now = now_secs();
  const std::string ts = date::format("%FT%TZ", date::sys_seconds{std::chrono::seconds(now)});
  const std::string claude =
      R"({"type":"assistant","timestamp":")" + ts +
      R"(","message":{"id":"ID","model":"claude-opus-4-1-20250805","usage":{"input_tokens":10,"output_tokens":5}}})"
      "\n";
  const std::string codex = R"({"timestamp":")" + ts +
                            R"(","type":"turn_context","payload":{"model":"gpt-5-codex"}})"
                            "\n";
  const auto local = date::current_zone()->to_local(date::sys_seconds{std::chrono::seconds(now)});
  const std::string day = date::format("%Y/%m/%d", date::floor<date::days>(local));
  for (int i = 0; i < 60; ++i) {
    std::string line = claude;
    line.replace(line.find("ID"), 2, "m" + std::to_string(i));
    write_log(root / "home" / ".claude" / "projects" / "p" / ("s" + std::to_string(i) + ".jsonl"), 5u << 20,
              claude, line);
    write_log(root / "home" / ".codex" / "sessions" / day / ("rollout-" + std::to_string(i) + ".jsonl"),
              5u << 20, codex, codex);
  }
  for (auto _ : state) {
    auto list = velmoth::local_usage_scan(true, true);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_AiModelsCold)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
