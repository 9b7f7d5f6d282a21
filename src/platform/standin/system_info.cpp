// GetSystemTimes and GlobalMemoryStatusEx from the host's /proc.
#include "platform/system_info.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace velmoth::platform {

// Needs only the first line of /proc/stat, the one that sums all CPUs; the blank after "cpu" tells
// it from "cpu0" and the like.
std::optional<SystemTimes> get_system_times() {
  std::ifstream in("/proc/stat");
  std::string line;
  if (!std::getline(in, line) || !line.starts_with("cpu ")) return std::nullopt;
  std::istringstream fields(line.substr(4));
  // user nice system idle iowait irq softirq steal (guest and guest_nice are inside user and nice)
  std::uint64_t v[8] = {};
  // Once one read fails the stream stays failed, so a shorter line leaves that field and the later
  // ones at 0.
  for (auto& x : v)
    if (!(fields >> x)) x = 0;
  const long hz = sysconf(_SC_CLK_TCK);
  if (hz <= 0) return std::nullopt;
  // At 100 ticks per second a tick is 100'000 units.
  const std::uint64_t unit = 10'000'000 / static_cast<std::uint64_t>(hz);  // 100-ns units per tick
  SystemTimes t;
  t.user = (v[0] + v[1]) * unit;
  t.idle = (v[3] + v[4]) * unit;
  // Kernel time includes idle time, as GetSystemTimes reports it, so busy time is user + kernel -
  // idle.
  t.kernel = (v[2] + v[5] + v[6] + v[7]) * unit + t.idle;
  return t;
}

std::optional<MemoryStatus> global_memory_status() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t total_kb = 0;
  std::uint64_t avail_kb = 0;
  bool have_total = false;
  bool have_avail = false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::uint64_t kb = 0;
    if (!(fields >> key >> kb)) continue;
    if (key == "MemTotal:") total_kb = kb, have_total = true;
    if (key == "MemAvailable:") avail_kb = kb, have_avail = true;
  }
  // A zero total must not reach the division below.
  if (!have_total || !have_avail || total_kb == 0) return std::nullopt;
  MemoryStatus m;
  m.total_phys = total_kb * 1024;
  m.avail_phys = avail_kb * 1024;
  // Unsigned, so held at 0 rather than wrapping. With 16000 in all and 4000 available, 12000 used
  // gives a load of 75.
  const std::uint64_t used = m.total_phys > m.avail_phys ? m.total_phys - m.avail_phys : 0;
  m.memory_load = static_cast<std::uint32_t>(used * 100 / m.total_phys);
  return m;
}

}  // namespace velmoth::platform
