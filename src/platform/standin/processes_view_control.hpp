// The desk's simulated processes, shown beside the host's real ones.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/processes_view.hpp"

namespace velmoth::platform::standin {

struct SimulatedProcess {
  ProcessId pid = 0;  // above the host's pid_max
  ProcessId parent_pid = 0;
  std::string image_path;  // Windows form, "C:\Windows\explorer.exe"
  std::string aumid;       // package identity; empty for a desktop app
  std::int64_t created_ms = 0;
  bool other_user = false;        // runs as another user (OpenProcess is refused)
  bool elevated = false;          // runs as administrator (opened for limited queries only)
  std::uint64_t cpu_100ns = 0;    // kernel plus user time so far (GetProcessTimes: all user time)
  std::uint64_t working_set = 0;  // bytes (K32GetProcessMemoryInfo)
};

// The desk hands its list through this source; it is asked on every snapshot, and on every
// open or query of one process unless `find` is given, which answers one process by its id.
void set_simulated_processes(std::function<std::vector<SimulatedProcess>()> source,
                             std::function<std::optional<SimulatedProcess>(ProcessId)> find = {});
// Ends a simulated process (TerminateProcess); false when it is not running. Set by the desk.
void set_simulated_terminator(std::function<bool(ProcessId)> terminate);
// The current folder and command line a simulated process holds in its memory (process_memory.hpp);
// without them its memory cannot be read.
void set_simulated_process_parameters(ProcessId pid, std::string folder, std::string command_line);
void clear_simulated_process_parameters();
// The source in place (tests put it back after using their own).
std::function<std::vector<SimulatedProcess>()> simulated_processes_source();

}  // namespace velmoth::platform::standin
