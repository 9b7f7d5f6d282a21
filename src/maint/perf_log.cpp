/*
 * Measures the CPU time and memory of the program and its related child processes, and turns the
 * readings into log lines. run_perf_thread takes a baseline sample, then loops: wait, sample,
 * reckon, append. PerfMeter keeps the last sample to subtract from and the maxima gathered since
 * the last hour line. Clocks, sampling and output come in through PerfHooks, so the loop itself
 * does not touch the system directly.
 */
#include "maint/perf_log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "core/log.hpp"
#include "platform/process.hpp"

namespace velmoth {
namespace {

constexpr std::uint64_t kIdleCpuLimit = 50;      // ms of CPU a minute
constexpr std::uint64_t kWorkingSetLimit = 800;  // MiB
// Ten minutes, the same as one sleep in program_perf_hooks, so reaching it means the user was idle
// for a whole normal interval.
constexpr std::uint64_t kIdleFromMs = 600'000;
// From 20 minutes on, twice the normal interval, the time is not counted as idle.
constexpr std::uint64_t kSleptFromMs = 1'200'000;

bool family_name(std::string_view image) {
  const std::string lower = ascii_lower(image.substr(0, 260));
  return lower == "velmoth.exe" || lower == "msedgewebview2.exe";
}

}  // namespace

std::vector<std::uint32_t> process_family(const std::vector<platform::ProcessEntry>& entries,
                                          std::uint32_t self) {
  std::vector<std::uint32_t> family{self};
  const auto in_family = [&](std::uint32_t pid) {
    return std::find(family.begin(), family.end(), pid) != family.end();
  };
  // Entries can list a child before its parent, so the scan restarts after each addition until a
  // pass adds nothing. With self 10 and the entries 30 (parent 20) and 20 (parent 10), the first
  // pass adds 20 and the second 30. The check on e.pid prevents duplicates, which also ends the
  // loop when parent ids form a ring.
  for (bool added = true; added;) {
    added = false;
    for (const auto& e : entries) {
      if (family_name(e.exe_file) && in_family(e.parent_pid) && !in_family(e.pid)) {
        family.push_back(e.pid);
        added = true;
        break;
      }
    }
  }
  return family;
}

ProcessSample sample_processes() {
  ProcessSample out;
  const auto entries = platform::toolhelp_process_snapshot();
  if (!entries) return out;
  for (const std::uint32_t pid : process_family(*entries, platform::current_process_id())) {
    auto handle = platform::open_process_query(platform::kPROCESS_QUERY_LIMITED_INFORMATION, false, pid);
    if (!handle) continue;
    if (auto times = platform::get_process_times(*handle)) out.cpu[pid] = times->kernel + times->user;
    if (auto memory = platform::get_process_memory_info(*handle)) out.working_set += memory->working_set;
  }
  return out;
}

std::vector<std::string> PerfMeter::interval(ProcessSample next, std::uint64_t elapsed_ms,
                                             std::uint32_t idle_ms, std::uint64_t now_secs) {
  std::uint64_t used = 0;
  // A process not seen last time counts with its whole time; a total lower than before, as when an
  // id is reused, adds nothing. Processes that ended since the last sample are left out.
  for (const auto& [pid, time] : next.cpu) {
    const auto before = previous_.cpu.find(pid);
    if (before == previous_.cpu.end())
      used += time;
    else if (time > before->second)
      used += time - before->second;
  }
  const std::uint64_t cpu_ms = used / 10'000;
  const bool idle = idle_ms >= kIdleFromMs && elapsed_ms < kSleptFromMs;
  const std::uint64_t ws_mb = next.working_set >> 20;
  // Scaled to one minute and rounded down: 600 ms of CPU over 600,000 ms gives 60, a breach when
  // idle, while 509 ms gives 50, which is not above the limit.
  const std::uint64_t rate = elapsed_ms == 0 ? 0 : cpu_ms * 60'000 / elapsed_ms;

  std::vector<std::string> lines;
  std::vector<std::string> items;
  if (idle && rate > kIdleCpuLimit) items.push_back(fmt::format("cpu_idle={}ms/min>{}", rate, kIdleCpuLimit));
  if (ws_mb > kWorkingSetLimit) items.push_back(fmt::format("ws={}MB>{}", ws_mb, kWorkingSetLimit));
  if (!items.empty()) {
    std::string line = fmt::format("{} BREACH", now_secs);
    for (const auto& item : items) line += " " + item;
    lines.push_back(std::move(line));
  }

  ws_max_ = std::max(ws_max_, ws_mb);
  if (idle) cpu_idle_max_ = std::max(cpu_idle_max_, cpu_ms * 60'000 / std::max<std::uint64_t>(elapsed_ms, 1));
  if (++counter_ == 6) {
    lines.push_back(fmt::format("{} hour ws_max={}MB cpu_idle_max={}ms/min procs={}", now_secs, ws_max_,
                                cpu_idle_max_, next.cpu.size()));
    counter_ = 0;
    ws_max_ = 0;
    cpu_idle_max_ = 0;
  }
  // Moved last, because the hour line still needs the size of next.cpu.
  previous_ = std::move(next);
  return lines;
}

PerfHooks program_perf_hooks(std::function<std::uint32_t()> idle_ms) {
  PerfHooks h;
  h.sample = sample_processes;
  h.idle_ms = std::move(idle_ms);
  h.now_secs = [] { return now_secs(); };
  h.monotonic_ms = [] { return uptime_ms(); };
  h.sleep = [] {
    std::this_thread::sleep_for(std::chrono::seconds(600));
    return true;
  };
  h.append = [path = data_file("perf.log")](const std::string& line) { append_log(path, line); };
  return h;
}

void run_perf_thread(const PerfHooks& hooks) {
  // The baseline keeps CPU time used before the thread began out of the first interval.
  PerfMeter meter(hooks.sample());
  std::uint64_t started = hooks.monotonic_ms();
  while (hooks.sleep()) {
    ProcessSample next = hooks.sample();
    const std::uint64_t now = hooks.monotonic_ms();
    const std::uint64_t elapsed = now >= started ? now - started : 0;
    for (const auto& line : meter.interval(std::move(next), elapsed, hooks.idle_ms(), hooks.now_secs()))
      hooks.append(line);
    started = hooks.monotonic_ms();
  }
}

}  // namespace velmoth
