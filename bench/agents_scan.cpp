// The session scan's cost: a profile with 200 Claude Code projects of 10 transcripts each, 500
// of them written in the last 30 minutes and 50 of those 5 MB long. Prints the first cycle's time
// and bytes read, then the median of a warm full cycle (target: under 50 ms) and of a live cycle
// with nothing changed (target: under 2 ms, no transcript bytes read).
//
//   bench_agents_scan [runs (20)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "agents/session_scan.hpp"
#include "base/clock.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmoth;
  namespace fs = std::filesystem;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const char* tmpdir = std::getenv("TMPDIR");
  const fs::path root = fs::path(tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp") /
                        ("larkspan-bench-agents-" + std::to_string(std::random_device{}()));
  fs::create_directories(root / "machine");
  fs::create_directories(root / "data");
  platform::set_env("LARKSPAN_STANDIN", (root / "machine").string());
  platform::init_environment();

  const std::uint64_t now = now_secs();
  const std::string working =
      R"({"type":"assistant","cwd":"C:\\work\\p","message":{"id":"m","stop_reason":"tool_use","content":[{"type":"tool_use","name":"Bash","input":{"command":"npm test"}}]}})";
  const std::string waiting =
      R"({"type":"assistant","cwd":"C:\\work\\p","message":{"stop_reason":"end_turn"}})";
  const std::string filler = R"({"type":"progress","data":")" + std::string(400, 'x') + "\"}";
  int recent = 0, big = 0;
  for (int p = 0; p < 200; ++p) {
    const fs::path folder = root / "home/.claude/projects" / ("C--work-project-" + std::to_string(p));
    fs::create_directories(folder);
    for (int t = 0; t < 10; ++t) {
      const fs::path file = folder / ("session-" + std::to_string(t) + ".jsonl");
      const bool is_recent = (p * 10 + t) % 4 == 0 && recent < 500;
      const bool is_big = is_recent && big < 50 && (p * 10 + t) % 40 == 0;
      {
        std::ofstream out(file, std::ios::binary);
        out << R"({"type":"user","message":{"content":"Build project )" << p << "\"}}\n";
        if (is_big)
          for (std::size_t written = 0; written < 5 * 1024 * 1024; written += filler.size() + 1)
            out << filler << "\n";
        out << (t % 2 ? working : waiting) << "\n";
      }
      const std::uint64_t age = is_recent ? 30 + (p * 10 + t) % 500 : 7200;
      fs::last_write_time(
          file, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(now - age))));
      recent += is_recent;
      big += is_big;
    }
  }

  ScanEnv env;
  env.now_secs = [] { return now_secs(); };
  env.home = platform::to_windows_path((root / "home").string());
  env.events_path = platform::to_windows_path((root / "data/events.jsonl").string());
  env.events_old_path = platform::to_windows_path((root / "data/events.1.jsonl").string());
  env.wsl_files = [] { return std::vector<WslFileRecord>{}; };
  env.day_folder = codex_day_folder;
  ScanState state;

  const auto timed = [&](bool full) {
    const auto began = std::chrono::steady_clock::now();
    const auto list = scan_sessions(state, full, env);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    return std::pair{ms, list.size()};
  };
  const auto [first_ms, sessions] = timed(true);
  std::printf("files 2000, recent %d, of them 5 MB %d; sessions listed %zu\n", recent, big, sessions);
  std::printf("first cycle: %.2f ms, %llu bytes read\n", first_ms,
              static_cast<unsigned long long>(state.bytes_read));
  std::vector<double> full_ms, live_ms;
  std::uint64_t before = state.bytes_read;
  for (int i = 0; i < runs; ++i) full_ms.push_back(timed(true).first);
  std::printf("warm full cycle: median %.2f ms (target < 50), %llu bytes read\n", median(full_ms),
              static_cast<unsigned long long>(state.bytes_read - before));
  before = state.bytes_read;
  for (int i = 0; i < runs; ++i) live_ms.push_back(timed(false).first);
  std::printf("live cycle, nothing changed: median %.2f ms (target < 2), %llu bytes read\n", median(live_ms),
              static_cast<unsigned long long>(state.bytes_read - before));
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
