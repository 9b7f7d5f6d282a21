// How surely and how fast the guard gives Windows' taskbar back when the program is killed.
// Each round starts the real program in a fresh stand-in machine, waits until it has built its
// bars and runs its guard, records the taskbar as hidden (as the bars' hide does), kills the
// program with SIGKILL and waits for the taskbar record to show the restore. Prints how many
// rounds restored and the kill-to-restore times.
//
//   bench_guard_restore [rounds (100)] [path of velmoth (beside this bench's folder)]
//
// Starts Chromium: run it under `flock /tmp/larkspan-browser.lock`.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../tests/integration/helpers/program_rig.hpp"
#include "platform/env.hpp"
#include "platform/standin/desk/scenario.hpp"

namespace {

using namespace velmoth;
using namespace std::chrono_literals;

std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const std::string exe =
      argc > 2
          ? argv[2]
          : (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "velmoth").string();

  const char* tmpdir = std::getenv("TMPDIR");
  const std::filesystem::path root =
      std::filesystem::path(tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp") /
      ("larkspan-bench-guard-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(root / "machine");
  std::filesystem::create_directories(root / "AppData/Roaming");
  std::filesystem::create_directories(root / "AppData/Local");
  platform::set_env("LARKSPAN_STANDIN", (root / "machine").string());
  platform::set_env("APPDATA", (root / "AppData/Roaming").string());
  platform::set_env("LOCALAPPDATA", (root / "AppData/Local").string());
  platform::init_environment();
  platform::desk::control::set_machine_dir((root / "machine").string());
  platform::desk::control::reset(platform::desk::default_scenario());

  const std::filesystem::path data = root / "AppData/Roaming/VelMoth";
  const std::filesystem::path restore_file = data / "taskbar-before.txt";
  // An earlier run's data folder: a normal start sets up the bars and its guard, where a fresh
  // one would be a first run showing only the setup window.
  std::filesystem::create_directories(data);
  std::ofstream(data / ".migrated").flush();
  const std::uint32_t before = rig::Taskbar::state();
  std::vector<double> times_ms;
  int restored = 0, not_ready = 0;

  for (int round = 0; round < rounds; ++round) {
    const std::size_t ready = count_of(rig::read_text(data / "velmoth.log"), "start: bar windows built") + 1;
    auto program = platform::start_process({.program = platform::to_windows_path(exe)});
    if (!program) {
      std::fprintf(stderr, "round %d: the program did not start: %s\n", round, program.error().c_str());
      return 1;
    }
    const int pid = static_cast<int>(program->pid());
    const bool up = rig::wait_until(
        [&] {
          return count_of(rig::read_text(data / "velmoth.log"), "start: bar windows built") >= ready &&
                 rig::guard_of(exe, pid).has_value();
        },
        90s, 10ms);
    if (!up) ++not_ready;
    rig::Taskbar::hide_as_the_bars_do(restore_file);

    const auto killed = rig::Clock::now();
    ::kill(pid, SIGKILL);
    const bool back = rig::wait_until(
        [&] {
          return !std::filesystem::exists(restore_file) && rig::Taskbar::shown() &&
                 rig::Taskbar::state() == before;
        },
        30s, 1ms);
    const double ms = std::chrono::duration<double, std::milli>(rig::Clock::now() - killed).count();
    if (back) {
      ++restored;
      times_ms.push_back(ms);
    } else {
      std::fprintf(stderr, "round %d: the taskbar was not given back within 30 s\n", round);
      rig::Taskbar::hide_as_the_bars_do(restore_file);  // the next round starts from a clean record
      std::filesystem::remove(restore_file);
    }
    program->wait(30s);
    // The guard and the browsers end with the program; the next round starts from nothing.
    if (!rig::wait_until([&] { return rig::processes_with_environment(root.string()).empty(); }, 30s)) {
      std::fprintf(stderr, "round %d: processes left over; ending them\n", round);
      for (const auto& p : rig::processes_with_environment(root.string())) ::kill(p.pid, SIGKILL);
    }
    std::fprintf(stderr, "\rround %d/%d", round + 1, rounds);
  }
  std::fprintf(stderr, "\n");

  std::sort(times_ms.begin(), times_ms.end());
  auto at = [&](double q) {
    return times_ms.empty()
               ? 0.0
               : times_ms[static_cast<std::size_t>(q * static_cast<double>(times_ms.size() - 1))];
  };
  std::printf("guard restore: %d of %d rounds restored (%d not ready in time)\n", restored, rounds,
              not_ready);
  std::printf("kill to restore: median %.1f ms, p90 %.1f ms, max %.1f ms, min %.1f ms\n", at(0.5), at(0.9),
              times_ms.empty() ? 0.0 : times_ms.back(), times_ms.empty() ? 0.0 : times_ms.front());
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return restored == rounds ? 0 : 1;
}
