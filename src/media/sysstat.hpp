// System statistics for the vask's small widgets: processor load, memory, network throughput,
// the fixed drives and the graphics processor. Vask windows register with `sysstat_watch`
// (naming the level they show and whether they want the graphics reading); while any window
// watches, one thread, velmoth-sysstat, samples every 2 s (an open panel shows a system widget)
// or 5 s and sends `sysstat` to the vask windows whenever a rounded figure changed. It pauses
// while nobody could look (display off, session locked, vask hidden, user idle), and ends at the
// first cycle that finds no watcher. `disk_free` reads the system drive once.
//
// Threads: watch() and kick() from any thread (the commands run on the main thread); the
// registry is behind one mutex that the sampling thread never holds while it samples or sends.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "core/commands_gen.hpp"
#include "media/gpu.hpp"
#include "media/sysstat_clock.hpp"
#include "platform/system_info.hpp"

namespace velmoth {

class EventOutlet;

// ---- the payload ----

struct DiskSpace {
  std::string path;  // "C:"
  std::uint64_t free = 0;
  std::uint64_t total = 0;
  bool operator==(const DiskSpace&) const = default;
};
Json disk_space_json(const DiskSpace& d);

struct SysStat {
  std::uint32_t cpu = 0;
  std::uint32_t mem_pct = 0;
  std::uint64_t mem_used = 0;
  std::uint64_t mem_total = 0;
  std::uint64_t down = 0;
  std::uint64_t up = 0;
  std::vector<DiskSpace> disks;
  std::optional<GpuStat> gpu;
  bool gpu_none = false;
  bool operator==(const SysStat&) const = default;
};
// {cpu, memPct, memUsed, memTotal, down, up, disks, gpu, gpuNone}, in that order.
Json sysstat_json(const SysStat& s);

// ---- the rules of one sample ----

// To a tenth of a gibibyte (107,374,182 bytes), half up.
std::uint64_t round_tenth_gib(std::uint64_t bytes);
// To two significant digits, half up: 12,345 -> 12,000; 155 -> 160; below 100 unchanged.
std::uint64_t round_two_digits(std::uint64_t value);
// Processor load in percent between two readings, half up, at most 100.
std::uint32_t cpu_percent(const platform::SystemTimes& before, const platform::SystemTimes& now);
// Memory in use in percent of `total`, half up, at most 100; 0 without a total.
std::uint32_t memory_percent(std::uint64_t used, std::uint64_t total);

// One reading of the network interface in use.
struct NetReading {
  std::uint32_t index = 0;
  std::uint64_t in_octets = 0;
  std::uint64_t out_octets = 0;
};
struct NetRates {
  std::uint64_t down = 0;
  std::uint64_t up = 0;
  bool operator==(const NetRates&) const = default;
};
// Bytes per second between two readings, to two significant digits; 0 and 0 without both
// readings, after an interface change, without elapsed time, or for a counter that fell further
// than a 32-bit wrap explains.
NetRates net_rates(const std::optional<NetReading>& before, const std::optional<NetReading>& now,
                   std::uint64_t elapsed_ms);

// What a cycle does with its readings, given the previous accepted sample.
enum class SampleUse {
  baseline,  // they become the previous sample; nothing is sent
  too_soon,  // under 300 ms since the previous sample: kept for later, nothing is sent
  send,      // figures are computed against the previous sample and sent when they changed
};
SampleUse judge_sample(const std::optional<std::pair<std::uint64_t, platform::SystemTimes>>& previous,
                       std::uint64_t now_ms, const platform::SystemTimes& now, std::uint64_t interval_ms);

// The registry's mode byte for `mode` (not 0): the level in bits 0 and 1 (0 counts as 1, 3 as 2)
// and the graphics wish (4).
std::uint8_t watcher_entry(std::uint8_t mode);

// The fixed drives with their space, the drive named by `system_drive` first ("C:" form), the
// others in letter order.
std::vector<DiskSpace> read_disks(const std::string& system_drive);
// `disk_free`: the system drive (SystemDrive, "C:" when unset), nothing on failure.
std::optional<DiskSpace> system_disk_free();

// ---- the watcher registry and its thread ----

// What the thread asks of the rest of the program; an empty function counts as false (0 ms idle).
struct SysstatNeighbours {
  std::function<std::uint32_t()> idle_ms;
  std::function<bool()> display_off;
  std::function<bool()> session_locked;
  std::function<bool()> vask_hidden;
};

class Sysstat {
 public:
  explicit Sysstat(SysstatNeighbours neighbours = {}, ServiceClock& clock = steady_service_clock());
  ~Sysstat();
  Sysstat(const Sysstat&) = delete;
  Sysstat& operator=(const Sysstat&) = delete;

  // Set once by the program before the first watch (the thread reads it).
  void set_neighbours(SysstatNeighbours neighbours);

  // `sysstat_watch` for the window `label`: registers (mode not 0) or withdraws it, starts the
  // thread when the registry became non-empty without one, wakes a waiting thread when the
  // interval or the graphics wish changed, and answers the last payload sent (null for none).
  // `events` is where the thread sends `sysstat` and finds the open windows.
  Json watch(const std::string& label, std::uint8_t mode, EventOutlet& events);
  // Fresh figures at once: the thread skips its next wait.
  void kick();

  bool running();
  // Waits until no thread runs; false when one still runs after `timeout`.
  bool await_no_thread(std::chrono::milliseconds timeout);
  // How many cycles the thread has started sampling in (a paused or ended cycle does not count).
  std::uint64_t samples() const { return samples_.load(); }
  // Ends the thread (without waiting for the registry to empty) and clears the registry. For
  // tests; the program's registry lives for the process.
  void stop();

 private:
  void thread_main(EventOutlet* events);
  void send(EventOutlet* events, const SysStat& payload);

  SysstatNeighbours neighbours_;
  ServiceClock& clock_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, std::uint8_t> watchers_;
  bool running_ = false;
  bool stop_ = false;
  std::optional<Json> last_;
  std::uint64_t notices_ = 0;
  std::atomic<bool> kick_{false};
  std::atomic<std::uint64_t> samples_{0};
  std::thread thread_;
};

// The program's registry.
Sysstat& program_sysstat();

// `sysstat_watch` and `disk_free`, served by `stats`.
void install_sysstat_commands(CommandHandlers& h, Sysstat& stats);

}  // namespace velmoth
