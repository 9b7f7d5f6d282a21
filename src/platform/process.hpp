// Processes, in the shape of the Windows calls the system makes: CreateProcess with creation
// flags and standard handles, WaitForSingleObject with a time-out, GetExitCodeProcess,
// TerminateProcess, OpenProcess by id, QueryFullProcessImageName and GetProcessTimes.
// Programs and images are named in Windows form: the host executable /usr/bin/node is
// "C:\usr\bin\node.exe" with image name "node.exe"; our own executable is "velmoth.exe".
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.hpp"

namespace velmoth::platform {

// A process's id (GetCurrentProcessId, GetProcessId): the one type for it in every call.
using ProcessId = std::uint32_t;

// Creation flags, with the values Windows gives them. On the stand-in:
// CREATE_NO_WINDOW      no effect (there are no consoles to hide);
// DETACHED_PROCESS      the child starts its own session (setsid): no controlling terminal;
// CREATE_NEW_PROCESS_GROUP, CREATE_BREAKAWAY_FROM_JOB
//                       the child leads a process group of its own, so that ending our
//                       group (our "job") does not end it.
inline constexpr std::uint32_t kCREATE_NO_WINDOW = 0x08000000;
inline constexpr std::uint32_t kDETACHED_PROCESS = 0x00000008;
inline constexpr std::uint32_t kCREATE_NEW_PROCESS_GROUP = 0x00000200;
inline constexpr std::uint32_t kCREATE_BREAKAWAY_FROM_JOB = 0x01000000;

// GetExitCodeProcess's answer while the process runs.
inline constexpr std::uint32_t kSTILL_ACTIVE = 259;

enum class StdHandle {
  Null,     // the null device
  Pipe,     // a pipe to this process (Process::stdin_pipe / stdout_pipe / stderr_pipe)
  Inherit,  // this process's own handle
};

struct StartInfo {
  // A Windows-form path ("C:\usr\bin\git.exe") or a bare name looked up on PATH ("git.exe").
  // The stand-in drops an ".exe" the host file does not have.
  std::string program{};
  std::vector<std::string> args{};  // after the program; passed as separate arguments
  std::string working_folder{};     // Windows form; empty = ours
  std::uint32_t creation_flags = 0;
  StdHandle std_in = StdHandle::Null;
  StdHandle std_out = StdHandle::Null;
  StdHandle std_err = StdHandle::Null;
};

// One end of a pipe to a child. Move-only; closes on destruction.
class PipeEnd {
 public:
  PipeEnd() = default;
  explicit PipeEnd(KernelHandle handle) : handle_(handle) {}
  PipeEnd(PipeEnd&& other) noexcept : handle_(other.handle_) { other.handle_ = kINVALID_HANDLE_VALUE; }
  PipeEnd& operator=(PipeEnd&& other) noexcept;
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;
  ~PipeEnd() { close(); }

  bool is_open() const { return handle_ != kINVALID_HANDLE_VALUE; }
  // The handle itself, for a call that takes its own reference (create_pseudo_console).
  KernelHandle handle() const { return handle_; }
  // Up to max_bytes; waits for data. An empty string is the end (the writer closed).
  std::expected<std::string, std::string> read(std::size_t max_bytes = 65536);
  // Reads until the end.
  std::expected<std::string, std::string> read_all();
  // Writes all bytes.
  std::expected<void, std::string> write(std::string_view bytes);
  void close();

 private:
  KernelHandle handle_ = kINVALID_HANDLE_VALUE;
};

enum class WaitResult { Exited, TimedOut, Failed };

// A process handle. Move-only; dropping it does not end the process (as CloseHandle). One
// thread at a time uses a given handle; open another with open_process for a second thread.
class Process {
 public:
  Process();
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  ~Process();

  ProcessId pid() const;
  // Waits until the process ends or the time-out passes (nothing = no limit).
  WaitResult wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  bool is_alive();
  // STILL_ACTIVE while it runs; its exit code once ended. A child killed by a signal reports
  // the code given to terminate() when we ended it, else 128 + the signal number. Nothing
  // when it cannot be known (a process we did not start that has ended).
  std::optional<std::uint32_t> exit_code();
  // TerminateProcess: ends the process at once; exit_code() then reports `code`.
  bool terminate(std::uint32_t code = 1);

  // The pipes asked for in StartInfo (closed ends otherwise).
  PipeEnd& stdin_pipe();
  PipeEnd& stdout_pipe();
  PipeEnd& stderr_pipe();

  struct State;

 private:
  friend std::expected<Process, std::string> start_process(const StartInfo& info);
  friend std::optional<Process> open_process(ProcessId pid);
  friend struct ProcessAccess;  // the backend's other ways of making a handle
  std::unique_ptr<State> state_;
};

std::expected<Process, std::string> start_process(const StartInfo& info);
// GetLastError after start_process failed on the calling thread: ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED (also: CREATE_BREAKAWAY_FROM_JOB inside a job that forbids it), or
// another Win32 error number.
std::uint32_t last_start_error();
// OpenProcess: a handle to a running process, or nothing when there is none with that id.
std::optional<Process> open_process(ProcessId pid);

// GetCurrentProcessId.
ProcessId current_process_id();
// Whether a process with this id exists and has not ended.
bool process_alive(ProcessId pid);
// Full image path in Windows form ("C:\usr\bin\node.exe"), or nothing when gone/unreadable.
std::optional<std::string> process_image_path(ProcessId pid);
// The image's file name ("node.exe").
std::optional<std::string> process_image_name(ProcessId pid);
// A process's creation time is get_process_creation_ms (processes_view.hpp, GetProcessTimes).
// Our own executable in Windows form ("C:\work\main\build\velmoth.exe").
std::string own_exe_path();

}  // namespace velmoth::platform
