// The performance log: the thread velmoth-perf samples the CPU time and working set of the
// program's process family every 10 minutes and appends to perf.log in the data folder (rolled
// over to perf.log.old past 256,000 bytes):
//   "{time} BREACH cpu_idle={n}ms/min>50 ws={n}MB>800"   (either item or both, CPU first) when the
//       program used more than 50 ms of CPU a minute while the user was idle for the whole
//       interval, or holds more than 800 MiB;
//   "{time} hour ws_max={n}MB cpu_idle_max={n}ms/min procs={n}"   every sixth sample.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/processes_view.hpp"

namespace velmoth {

struct ProcessSample {
  std::map<std::uint32_t, std::uint64_t> cpu;  // process id -> kernel plus user time, 100 ns
  std::uint64_t working_set = 0;               // bytes, summed over the sampled processes
};

// The program's process family in `entries`: `self`, then every process whose image name
// (ASCII letters compared in lower case) is velmoth.exe or msedgewebview2.exe and whose parent
// is already in the family. A process of another name ends its branch. In the order found.
std::vector<std::uint32_t> process_family(const std::vector<platform::ProcessEntry>& entries,
                                          std::uint32_t self);

// One sample of the program's own family (a failed snapshot: empty, 0). A process that cannot
// be opened is left out; one whose times cannot be read is missing from `cpu`; one whose memory
// cannot be read adds 0.
ProcessSample sample_processes();

// The thread's reckoning, one interval at a time.
class PerfMeter {
 public:
  explicit PerfMeter(ProcessSample baseline) : previous_(std::move(baseline)) {}
  // The lines an interval of `elapsed_ms` ending with `next` writes, given the user's idle time
  // and the time `now_secs`: none, a BREACH line, the hour line, or both in that order.
  std::vector<std::string> interval(ProcessSample next, std::uint64_t elapsed_ms, std::uint32_t idle_ms,
                                    std::uint64_t now_secs);

 private:
  ProcessSample previous_;
  unsigned counter_ = 0;
  std::uint64_t ws_max_ = 0;
  std::uint64_t cpu_idle_max_ = 0;
};

// What the thread uses of the world; the program passes the real ones, tests a hand-moved clock.
struct PerfHooks {
  std::function<ProcessSample()> sample;
  std::function<std::uint32_t()> idle_ms;
  std::function<std::uint64_t()> now_secs;
  std::function<std::uint64_t()> monotonic_ms;
  // Waits one interval (600 s); false ends the thread (tests only: the program's never does).
  std::function<bool()> sleep;
  std::function<void(const std::string& line)> append;
};
// The program's: the real sample, clocks and 600 s sleep, perf.log in the data folder, and the
// user's idle time from `idle_ms`.
PerfHooks program_perf_hooks(std::function<std::uint32_t()> idle_ms);

// The body of velmoth-perf.
void run_perf_thread(const PerfHooks& hooks);

}  // namespace velmoth
