// Pseudo consoles and the processes attached to them, in the shape of the Windows calls:
// CreatePipe; CreatePseudoConsole, ResizePseudoConsole and ClosePseudoConsole; a
// process-thread attribute list holding PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE; CreateProcessW with
// a command-line string and an extended start-up record; ResumeThread.
//
// Stand-in: a pseudo console is a real pseudo-terminal (openpty). A relay thread per console
// copies the input pipe to the terminal and the terminal's output to the output pipe; closing
// the console sends what the terminal still holds, hangs the terminal up and closes the output
// pipe, which the reader sees as its end. A process attached to a console starts a session of
// its own (setsid) with the terminal as its controlling terminal; its parent is this program.
// The command line is split by Windows' rules and its program mapped to the host file as
// start_process does (process.hpp). CREATE_SUSPENDED holds the child before its exec until
// resume_thread; a thread handle closed without a resume ends the child with code 1.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/com.hpp"
#include "platform/process.hpp"

namespace velmoth::platform {

// HPCON: 0 for none.
using PseudoConsole = std::intptr_t;

// COORD: a console size in character cells.
struct ConsoleSize {
  std::int16_t x = 0;
  std::int16_t y = 0;
};

inline constexpr std::uint32_t kCREATE_SUSPENDED = 0x00000004;
inline constexpr std::uint32_t kCREATE_UNICODE_ENVIRONMENT = 0x00000400;
inline constexpr std::uint32_t kEXTENDED_STARTUPINFO_PRESENT = 0x00080000;
inline constexpr std::uint32_t kSTARTF_USESTDHANDLES = 0x00000100;
inline constexpr std::uintptr_t kPROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE = 0x00020016;

// CreatePipe with default security and buffer size: neither end inheritable. The error is the
// Win32 error code.
struct AnonymousPipe {
  PipeEnd read;
  PipeEnd write;
};
std::expected<AnonymousPipe, std::uint32_t> create_pipe();

// CreatePseudoConsole: a console of `size` reading its keyboard input from `input` and writing
// its output to `output`. The console keeps its own references: the caller closes its ends
// afterwards. Fails (a failing status, with *console untouched) for a size below 1 x 1 or a
// closed end.
HResult create_pseudo_console(ConsoleSize size, const PipeEnd& input, const PipeEnd& output,
                              std::uint32_t flags, PseudoConsole* console);
// ResizePseudoConsole: E_INVALIDARG for an unknown console or a size below 1 x 1.
HResult resize_pseudo_console(PseudoConsole console, ConsoleSize size);
// ClosePseudoConsole: ends the console (see above); an unknown console is ignored.
void close_pseudo_console(PseudoConsole console);

// A process-thread attribute list (InitializeProcThreadAttributeList,
// UpdateProcThreadAttribute, DeleteProcThreadAttributeList). Move-only; dropping it deletes it.
class ProcThreadAttributeList {
 public:
  // InitializeProcThreadAttributeList called first without a list: the size in bytes a list
  // of `count` attributes takes.
  static std::size_t size_for(std::uint32_t count);
  // The second call, with the allocated size: fails (the Win32 error) when the size is too
  // small or the count is 0.
  static std::expected<ProcThreadAttributeList, std::uint32_t> initialise(std::uint32_t count,
                                                                          std::size_t size);
  // UpdateProcThreadAttribute: false for an unknown attribute, a value of another size than the
  // attribute's or a full list. Only PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE (size 8) is known.
  bool update(std::uintptr_t attribute, std::intptr_t value, std::size_t value_size);
  // The pseudo console set in the list, 0 when none.
  PseudoConsole pseudo_console() const { return console_; }

 private:
  ProcThreadAttributeList() = default;
  std::uint32_t count_ = 0;
  std::uint32_t used_ = 0;
  PseudoConsole console_ = 0;
};

// STARTUPINFOEXW: the fields the system sets. The three standard handles are null.
struct StartupInfoEx {
  std::uint32_t cb = 112;
  std::uint32_t flags = 0;  // STARTF_USESTDHANDLES
  const ProcThreadAttributeList* attributes = nullptr;
};

// A started process's main thread (the hThread of PROCESS_INFORMATION). Move-only; dropping it
// closes the handle.
class ThreadHandle {
 public:
  ThreadHandle() = default;
  explicit ThreadHandle(int resume_fd) : resume_fd_(resume_fd) {}
  ThreadHandle(ThreadHandle&& other) noexcept;
  ThreadHandle& operator=(ThreadHandle&& other) noexcept;
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;
  ~ThreadHandle();

 private:
  friend bool resume_thread(ThreadHandle& thread);
  int resume_fd_ = -1;
};

struct ProcessInformation {
  Process process;
  ThreadHandle thread;
};

// CreateProcessW(no application name, `command_line`, no security attributes, handles not
// inherited, `flags`, no environment block, `folder` (none: ours), `startup`). The command line
// names the program (quoted or not) and its arguments. Fails with the Win32 error
// (ERROR_FILE_NOT_FOUND for a program that is not there, ERROR_ACCESS_DENIED for one that may
// not run, ERROR_DIRECTORY for a folder that does not exist). With
// EXTENDED_STARTUPINFO_PRESENT and a pseudo console in the attribute list, the process is
// attached to that console.
std::expected<ProcessInformation, std::uint32_t> create_process_w(const std::string& command_line,
                                                                  const std::optional<std::string>& folder,
                                                                  std::uint32_t flags,
                                                                  const StartupInfoEx& startup);
// ResumeThread: lets a suspended process go on. False when it was not suspended or has gone.
bool resume_thread(ThreadHandle& thread);

// CommandLineToArgvW: the command line split into arguments by Windows' rules (blanks and
// tabs separate; double quotes group; 2n backslashes before a quote give n and a quote
// toggle, 2n+1 give n and a literal quote; in the program name backslashes are literal).
std::vector<std::string> split_command_line(const std::string& command_line);

inline constexpr std::uint32_t kERROR_DIRECTORY = 267;

}  // namespace velmoth::platform
