// How long one status-line update takes: Claude Code runs "velmoth --statusline" at every status
// update, so each run's start-to-exit time is what the user waits for. Runs the mode with a
// status-line input and a saved status line "true" (the chained shell's cost included) and
// prints the median and the 95th percentile. Target: median under 60 ms.
//
//   bench_statusline [runs (100)] [path of velmoth (beside this bench's folder)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
  using namespace velmoth;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const std::string exe =
      argc > 2
          ? argv[2]
          : (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "velmoth").string();

  const char* tmpdir = std::getenv("TMPDIR");
  const std::filesystem::path root =
      std::filesystem::path(tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp") /
      ("larkspan-bench-statusline-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(root / "machine");
  std::filesystem::create_directories(root / "AppData/Roaming/VelMoth");
  std::filesystem::create_directories(root / "home");
  platform::set_env("LARKSPAN_STANDIN", (root / "machine").string());
  platform::set_env("APPDATA", (root / "AppData/Roaming").string());
  platform::set_env("USERPROFILE", (root / "home").string());
  platform::set_env("CLAUDE_CODE_GIT_BASH_PATH", "/bin/bash");
  platform::init_environment();
  std::ofstream(root / "AppData/Roaming/VelMoth/claude-statusline.json")
      << R"({"statusLine":{"type":"command","command":"true"}})";
  const std::string input =
      R"({"session_id":"s","model":{"display_name":"Opus"},"cost":{"total_cost_usd":1.25},)"
      R"("rate_limits":{"five_hour":{"used_percentage":40,"resets_at":1767225600},)"
      R"("seven_day":{"used_percentage":12,"resets_at":1767830400}}})";

  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto began = std::chrono::steady_clock::now();
    auto p = platform::start_process({.program = platform::to_windows_path(exe),
                                      .args = {"--statusline"},
                                      .std_in = platform::StdHandle::Pipe});
    if (!p) {
      std::fprintf(stderr, "the program did not start: %s\n", p.error().c_str());
      return 1;
    }
    (void)p->stdin_pipe().write(input);
    p->stdin_pipe().close();
    p->wait();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
    if (p->exit_code() != std::optional<std::uint32_t>(0)) {
      std::fprintf(stderr, "run %d ended with %u\n", i, p->exit_code().value_or(999));
      return 1;
    }
  }
  std::sort(ms.begin(), ms.end());
  std::printf("statusline: %d runs, median %.1f ms, p95 %.1f ms\n", runs, ms[ms.size() / 2],
              ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
