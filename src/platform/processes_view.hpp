// Processes as Windows shows them to a program that looks at others: Toolhelp snapshots,
// OpenProcess with access rights (refused for another user's process), the full image name,
// the creation time, the package identity (app user model id) and the process's memory
// counters. Host processes are real; the desk adds its simulated ones (ids above pid_max).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform {

// Process access rights.
inline constexpr std::uint32_t kPROCESS_TERMINATE = 0x0001;
inline constexpr std::uint32_t kPROCESS_VM_READ = 0x0010;
inline constexpr std::uint32_t kPROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr std::uint32_t kPROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
inline constexpr std::uint32_t kPROCESS_SYNCHRONIZE = 0x00100000;

// Errors of these calls: the Win32 error numbers (win_types.hpp), and this one of the
// package identity call.
inline constexpr std::int32_t kAPPMODEL_ERROR_NO_APPLICATION = 15703;

// One PROCESSENTRY32W: the id, the parent's id and the image's file name ("node.exe").
struct ProcessEntry {
  ProcessId pid = 0;
  ProcessId parent_pid = 0;
  std::string exe_file;
};

// CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS) walked with Process32FirstW/NextW; none when
// the snapshot cannot be taken.
std::optional<std::vector<ProcessEntry>> toolhelp_process_snapshot();

// A handle from OpenProcess: the process and the rights it was opened with. It stays tied to
// that process: once the process has ended (or its id was reused) the calls below fail.
struct ProcessQueryHandle {
  ProcessId pid = 0;
  std::uint32_t rights = 0;
  std::int64_t created_ms = 0;
};

// OpenProcess(rights, inherit, pid): ERROR_INVALID_PARAMETER for no such process,
// ERROR_ACCESS_DENIED for another user's process, and for an elevated process (running as
// administrator) when more than PROCESS_QUERY_LIMITED_INFORMATION and PROCESS_SYNCHRONIZE is
// asked of it.
std::expected<ProcessQueryHandle, std::uint32_t> open_process_query(std::uint32_t rights, bool inherit,
                                                                    ProcessId pid);

// QueryFullProcessImageNameW(flags 0: Win32 form) into `buffer`. On success `size` holds the
// units written (without the NUL); false with ERROR_INSUFFICIENT_BUFFER when it does not fit.
// Needs PROCESS_QUERY_LIMITED_INFORMATION or PROCESS_QUERY_INFORMATION.
bool query_full_process_image_name(const ProcessQueryHandle& process, std::uint32_t flags,
                                   std::span<char16_t> buffer, std::uint32_t* size,
                                   std::uint32_t* error = nullptr);

// TerminateProcess: ends the process at once with `exit_code`. Needs PROCESS_TERMINATE;
// false with the reason in `error` (ERROR_ACCESS_DENIED without the right or once the process
// has ended).
bool terminate_process(const ProcessQueryHandle& process, std::uint32_t exit_code,
                       std::uint32_t* error = nullptr);

// GetProcessTimes' creation time, in milliseconds since 1970-01-01 UTC.
std::optional<std::int64_t> get_process_creation_ms(const ProcessQueryHandle& process);

// GetApplicationUserModelId: 0 and the identity (NUL-terminated) for a packaged app,
// APPMODEL_ERROR_NO_APPLICATION for a process without package identity,
// ERROR_INSUFFICIENT_BUFFER (with the needed length in `length`) when the buffer is short.
std::int32_t get_application_user_model_id(const ProcessQueryHandle& process, std::uint32_t* length,
                                           char16_t* buffer);

// ProcessIdToSessionId: the Windows session the process runs in; none when the process cannot
// be queried. The stand-in has one session, 1, for every process of the user.
std::optional<std::uint32_t> process_id_to_session_id(ProcessId pid);

// K32GetProcessMemoryInfo of the calling process: its private bytes (PrivateUsage) and
// working set; none when it cannot be read.
struct ProcessMemoryCounters {
  std::uint64_t private_usage = 0;
  std::uint64_t working_set = 0;
};
std::optional<ProcessMemoryCounters> current_process_memory_info();

// GetProcessTimes' kernel and user times, in 100 ns units. Needs PROCESS_QUERY_LIMITED_INFORMATION
// or PROCESS_QUERY_INFORMATION; none once the process has ended or without the right.
struct ProcessCpuTimes {
  std::uint64_t kernel = 0;
  std::uint64_t user = 0;
};
std::optional<ProcessCpuTimes> get_process_times(const ProcessQueryHandle& process);

// K32GetProcessMemoryInfo of another process (same rights); none when it cannot be read.
std::optional<ProcessMemoryCounters> get_process_memory_info(const ProcessQueryHandle& process);

// HeapSize on the process heap: the size of a block the heap handed out.
std::size_t heap_block_size(const void* block);

}  // namespace velmoth::platform
