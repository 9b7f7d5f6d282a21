// Host processes from /proc, shown with Windows' names: /usr/bin/node is image "node.exe" at
// "C:\usr\bin\node.exe". Kernel threads are left out (Windows lists no such thing). Simulated
// processes of the desk come from its source.
#include "platform/processes_view.hpp"

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/text.hpp"
#include "platform/paths.hpp"
#include "platform/standin/browser_install.hpp"
#include "platform/standin/host_process.hpp"
#include "platform/standin/processes_view_control.hpp"
#include "platform/wide_text.hpp"

namespace velmoth::platform {
namespace {

// Guards the three callbacks below. Each is copied under the lock and called after its release, so
// a callback may itself use the functions here without a deadlock.
std::mutex g_sim_mutex;
std::function<std::vector<standin::SimulatedProcess>()> g_sim_source;
// Optional; when empty, a lookup by id goes through the whole list from g_sim_source.
std::function<std::optional<standin::SimulatedProcess>(ProcessId)> g_sim_find;
std::function<bool(ProcessId)> g_sim_terminator;

std::vector<standin::SimulatedProcess> simulated() {
  std::function<std::vector<standin::SimulatedProcess>()> source;
  {
    std::lock_guard lock(g_sim_mutex);
    source = g_sim_source;
  }
  return source ? source() : std::vector<standin::SimulatedProcess>{};
}

// One process, asked of the source by its id when it can say (a desk of ten thousand windows
// is asked once per window), else found in its whole list.
std::optional<standin::SimulatedProcess> simulated(ProcessId pid) {
  std::function<std::optional<standin::SimulatedProcess>(ProcessId)> find;
  {
    std::lock_guard lock(g_sim_mutex);
    find = g_sim_find;
  }
  // Its answer is final: when it finds nothing, the list is not searched as well.
  if (find) return find(pid);
  for (auto& p : simulated())
    if (p.pid == pid) return p;
  return std::nullopt;
}

// The test ignores case, so "Tool.EXE" is left alone and "node" becomes "node.exe".
std::string with_exe(std::string name) {
  if (!ends_with_ignoring_ascii_case(name, ".exe")) name += ".exe";
  return name;
}

// The web-view runtime's processes: every process of the browser binary the web-view host
// starts (the browser, its zygotes, renderers and helpers) shows as the runtime's image.
constexpr const char* kRuntimeImage = "msedgewebview2.exe";

}  // namespace

// Fails only when /proc cannot be opened. A process that ends between the listing and the read of
// its stat is left out. Simulated processes follow the host's.
std::optional<std::vector<ProcessEntry>> toolhelp_process_snapshot() {
  std::vector<ProcessEntry> out;
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc", ec);
  if (ec) return std::nullopt;
  const std::string runtime = standin::browser_binary();
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names in /proc are processes; the rest, such as "self" or "meminfo", are
    // passed over.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const auto pid = static_cast<ProcessId>(std::strtoul(name.c_str(), nullptr, 10));
    const auto st = standin::read_host_stat(pid);
    if (!st || standin::is_kernel_thread(pid, *st)) continue;
    const auto image = standin::host_executable(pid);
    // Compared by full path, so another program with the same file name keeps its own. Without a
    // known runtime nothing is renamed.
    if (image && !runtime.empty() && *image == runtime) {
      out.push_back(ProcessEntry{pid, st->ppid, kRuntimeImage});
      continue;
    }
    // The executable of another user's process may be unreadable; the kernel's short name, cut to
    // 15 characters, then stands in.
    out.push_back(ProcessEntry{
        pid, st->ppid, with_exe(image ? std::filesystem::path(*image).filename().string() : st->comm)});
  }
  for (const auto& p : simulated()) out.push_back(ProcessEntry{p.pid, p.parent_pid, file_name(p.image_path)});
  return out;
}

// The handle is a plain value of id, rights and creation time. It holds nothing open in the
// system, so later calls check the rights and compare the creation time to notice that the id has
// passed to another process.
std::expected<ProcessQueryHandle, std::uint32_t> open_process_query(std::uint32_t rights, bool,
                                                                    ProcessId pid) {
  if (pid == 0) return std::unexpected(kERROR_INVALID_PARAMETER);
  if (auto sim = simulated(pid)) {
    if (sim->other_user) return std::unexpected(kERROR_ACCESS_DENIED);
    // A process running as administrator lets a normal one only look at it.
    constexpr std::uint32_t kLookOnly = kPROCESS_QUERY_LIMITED_INFORMATION | kPROCESS_SYNCHRONIZE;
    // Any bit outside the two allowed refuses the whole request: asking for limited query together
    // with terminate is denied, not trimmed.
    if (sim->elevated && (rights & ~kLookOnly) != 0) return std::unexpected(kERROR_ACCESS_DENIED);
    return ProcessQueryHandle{pid, rights, sim->created_ms};
  }
  const auto st = standin::read_host_stat(pid);
  if (!st || standin::is_kernel_thread(pid, *st)) return std::unexpected(kERROR_INVALID_PARAMETER);
  const auto uid = standin::host_owner_uid(pid);
  if (!uid) return std::unexpected(kERROR_INVALID_PARAMETER);
  // Another user's process is refused whatever rights are asked for.
  if (*uid != ::getuid()) return std::unexpected(kERROR_ACCESS_DENIED);
  return ProcessQueryHandle{pid, rights, standin::host_creation_ms(*st).value_or(0)};
}

namespace {

// The handle's process while it is still the same one (same id, same creation time).
bool still_same(const ProcessQueryHandle& h) {
  // A simulated creation time comes straight from the source, so it must match exactly; the
  // tolerance below is for host processes only.
  if (auto sim = simulated(h.pid)) return sim->created_ms == h.created_ms;
  const auto st = standin::read_host_stat(h.pid);
  if (!st) return false;
  const auto created = standin::host_creation_ms(*st);
  // Creation times from ticks may differ by rounding between two readings.
  return created && std::llabs(*created - h.created_ms) <= 20;
}

// Either of the two query rights is enough.
bool can_query(const ProcessQueryHandle& h) {
  return (h.rights & (kPROCESS_QUERY_LIMITED_INFORMATION | kPROCESS_QUERY_INFORMATION)) != 0;
}

}  // namespace

// On failure the reason goes to error, while buffer and size stay untouched. On success size
// counts the units without the terminating zero.
bool query_full_process_image_name(const ProcessQueryHandle& process, std::uint32_t,
                                   std::span<char16_t> buffer, std::uint32_t* size, std::uint32_t* error) {
  auto fail = [&](std::uint32_t code) {
    if (error) *error = code;
    return false;
  };
  if (!can_query(process)) return fail(kERROR_ACCESS_DENIED);
  std::string path;
  if (auto sim = simulated(process.pid)) {
    path = sim->image_path;
  } else {
    const auto host = standin::host_executable(process.pid);
    if (!host) return fail(kERROR_ACCESS_DENIED);
    path = with_exe(to_windows_path(*host));
  }
  // Checked after the path was read, so a path taken from a new process under a reused id is not
  // handed out. It must also stay ahead of the size check: alive_and_same in process_memory.cpp
  // takes "buffer too small" as proof that the process is still the same.
  if (!still_same(process)) return fail(kERROR_INVALID_PARAMETER);
  const std::u16string wide = to_utf16(path);
  // Room for the terminating zero is required: "C:\a.exe" has 8 units and needs a buffer of 9.
  if (wide.size() + 1 > buffer.size()) return fail(kERROR_INSUFFICIENT_BUFFER);
  std::copy(wide.begin(), wide.end(), buffer.begin());
  buffer[wide.size()] = u'\0';
  if (size) *size = static_cast<std::uint32_t>(wide.size());
  if (error) *error = 0;
  return true;
}

bool terminate_process(const ProcessQueryHandle& process, std::uint32_t, std::uint32_t* error) {
  auto done = [&](std::uint32_t code) {
    if (error) *error = code;
    return code == 0;
  };
  if (!(process.rights & kPROCESS_TERMINATE)) return done(kERROR_ACCESS_DENIED);
  // SIGKILL goes by number alone, so identity is checked right before it. An ended process gives
  // the same "access denied" as a missing right.
  if (!still_same(process)) return done(kERROR_ACCESS_DENIED);
  if (simulated(process.pid)) {
    std::function<bool(ProcessId)> terminate;
    {
      std::lock_guard lock(g_sim_mutex);
      terminate = g_sim_terminator;
    }
    // Without a terminator set, simulated processes cannot be ended.
    return done(terminate && terminate(process.pid) ? 0 : kERROR_ACCESS_DENIED);
  }
  // The exit code cannot be handed to a process we did not start; a child of ours started
  // through start_process reports its own code through Process::terminate instead.
  return done(::kill(static_cast<pid_t>(process.pid), SIGKILL) == 0 ? 0 : kERROR_ACCESS_DENIED);
}

std::optional<std::int64_t> get_process_creation_ms(const ProcessQueryHandle& process) {
  // The time is the handle's own, but it is given only while the process can still be found, so
  // the call also tells whether it lives.
  if (!can_query(process) || !still_same(process)) return std::nullopt;
  return process.created_ms;
}

// length is both input and output, counted in units with the terminating zero. Called with no
// buffer it reports the size needed, and the caller can then come back with one.
std::int32_t get_application_user_model_id(const ProcessQueryHandle& process, std::uint32_t* length,
                                           char16_t* buffer) {
  if (!can_query(process) || !length) return kERROR_ACCESS_DENIED;
  const auto sim = simulated(process.pid);
  // Host processes have no such id, and neither does a simulated one that has taken over the
  // number since the handle was opened.
  if (!sim || sim->aumid.empty() || sim->created_ms != process.created_ms)
    return kAPPMODEL_ERROR_NO_APPLICATION;
  const std::u16string id = to_utf16(sim->aumid);
  // An id of 10 units with a length of 10 is refused, and length becomes 11.
  if (!buffer || *length < id.size() + 1) {
    *length = static_cast<std::uint32_t>(id.size() + 1);
    return kERROR_INSUFFICIENT_BUFFER;
  }
  std::copy(id.begin(), id.end(), buffer);
  buffer[id.size()] = u'\0';
  *length = static_cast<std::uint32_t>(id.size() + 1);
  return 0;
}

std::optional<ProcessMemoryCounters> current_process_memory_info() {
  // Private bytes: the process's anonymous memory, resident or swapped out (what it has
  // committed for itself), as Windows' PrivateUsage counts it.
  std::ifstream in("/proc/self/status");
  if (!in) return std::nullopt;
  std::string line;
  std::uint64_t anon_kb = 0, swap_kb = 0, rss_kb = 0;
  bool found = false;
  while (std::getline(in, line)) {
    auto read = [&](std::string_view key, std::uint64_t& out) {
      if (line.starts_with(key)) {
        // strtoull skips the blanks after the key and stops before the unit "kB".
        out = std::strtoull(line.c_str() + key.size(), nullptr, 10);
        found = true;
      }
    };
    read("RssAnon:", anon_kb);
    read("VmSwap:", swap_kb);
    read("VmRSS:", rss_kb);
  }
  // One of the three lines is enough; a missing one counts as 0.
  if (!found) return std::nullopt;
  // The file counts in units of 1024 bytes: 100 anonymous and 20 swapped give 122880 private
  // bytes.
  return ProcessMemoryCounters{(anon_kb + swap_kb) * 1024, rss_kb * 1024};
}

std::optional<ProcessCpuTimes> get_process_times(const ProcessQueryHandle& process) {
  if (!can_query(process) || !still_same(process)) return std::nullopt;
  // A simulated process has one CPU figure, reported wholly as user time with kernel time 0.
  if (auto sim = simulated(process.pid)) return ProcessCpuTimes{0, sim->cpu_100ns};
  const auto st = standin::read_host_stat(process.pid);
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (!st || ticks <= 0) return std::nullopt;
  const auto to_100ns = [&](unsigned long long t) {
    // Multiplied before dividing to keep fractions of a second: 250 ticks at 100 a second give
    // 25,000,000 units of 100 ns, which is 2.5 s.
    return static_cast<std::uint64_t>(t) * 10'000'000ULL / static_cast<std::uint64_t>(ticks);
  };
  // Kernel time comes first, user time second.
  return ProcessCpuTimes{to_100ns(st->stime_ticks), to_100ns(st->utime_ticks)};
}

std::optional<ProcessMemoryCounters> get_process_memory_info(const ProcessQueryHandle& process) {
  if (!can_query(process) || !still_same(process)) return std::nullopt;
  // The source knows one memory figure, so private bytes and working set are the same.
  if (auto sim = simulated(process.pid)) return ProcessMemoryCounters{sim->working_set, sim->working_set};
  std::ifstream in("/proc/" + std::to_string(process.pid) + "/status");
  if (!in) return std::nullopt;
  std::string line;
  std::uint64_t anon_kb = 0, swap_kb = 0, rss_kb = 0;
  bool found = false;
  while (std::getline(in, line)) {
    auto read = [&](std::string_view key, std::uint64_t& out) {
      if (line.starts_with(key)) {
        out = std::strtoull(line.c_str() + key.size(), nullptr, 10);
        found = true;
      }
    };
    read("RssAnon:", anon_kb);
    read("VmSwap:", swap_kb);
    read("VmRSS:", rss_kb);
  }
  // A process that has ended but is not yet reaped still has a status file, without memory lines,
  // and so gives no answer.
  if (!found) return std::nullopt;
  return ProcessMemoryCounters{(anon_kb + swap_kb) * 1024, rss_kb * 1024};
}

// The result is the usable size, which may be larger than what was asked for. The block must come
// from malloc or its relatives, and null gives 0.
std::size_t heap_block_size(const void* block) {
  return block ? malloc_usable_size(const_cast<void*>(block)) : 0;
}

namespace standin {
// Replaces both callbacks, so leaving out find also drops an earlier one. find must know the same
// processes as source, because lookups by id trust it alone. An empty source means an empty list.
void set_simulated_processes(std::function<std::vector<SimulatedProcess>()> source,
                             std::function<std::optional<SimulatedProcess>(ProcessId)> find) {
  std::lock_guard lock(g_sim_mutex);
  g_sim_source = std::move(source);
  g_sim_find = std::move(find);
}
void set_simulated_terminator(std::function<bool(ProcessId)> terminate) {
  std::lock_guard lock(g_sim_mutex);
  g_sim_terminator = std::move(terminate);
}
// Returns a copy that the caller runs without the lock, as wait_for_simulated does on each round;
// a source set later does not reach a wait already under way.
std::function<std::vector<SimulatedProcess>()> simulated_processes_source() {
  std::lock_guard lock(g_sim_mutex);
  return g_sim_source;
}
}  // namespace standin

}  // namespace velmoth::platform
