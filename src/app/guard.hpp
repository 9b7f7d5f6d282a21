// The guard: a small second process of the same executable that waits for the main process to
// end and then gives back what the main process left taken (Windows' taskbar), so that a crash
// or a kill never leaves it hidden. The main process starts it through a short-lived launcher
// (mode `--guard-launch`), which detaches the guard (mode `--guard`) and reports its number on
// standard output as the line "guard-pid <number>". The main process records the guard with
// what identifies that very process, so that a restart ends the old guard and nothing else.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/program_state.hpp"

namespace velmoth {

// Starts the thread `velmoth-guard-start`, which runs guard_start and ends. Called by the bar
// set-up as the last of its service threads, and by the taskbar watch when it finds the guard
// gone. A thread that cannot be started is a panic whose message is the thread's name.
void start_guard_thread();

// Waits up to `limit` until no guard start begun by start_guard_thread is still under way (its
// guard then recorded, or its failure logged); true when none is.
bool await_guard_start(std::chrono::milliseconds limit);

// Starts the launcher, reads its report and records the guard in program_state().guard (with
// its creation time and full image path, read right after the report); on failure logs "guard:
// did not start; Windows' taskbar stays shown, as nothing would give it back after a crash" and
// clears the record. Sets program_state().guard_start_done either way.
void guard_start();

// The launcher's report, read from `read` (which answers up to the number of bytes asked, an
// empty text at the end, or an error) through a buffer of 8,192 bytes, line by line (a line
// ends with a line feed; a carriage return before it is dropped). The first line holding
// "guard-pid " whose rest, trimmed at both ends, is an unsigned 32-bit decimal (an optional "+")
// gives the number; other lines are skipped. Nothing at the end of the output or on a read
// error. A line longer than the buffer is skipped whole.
using ReadSome = std::function<std::optional<std::string>(std::size_t max_bytes)>;
std::optional<std::uint32_t> read_guard_report(const ReadSome& read);
// One line of the report (without its line end): the number, or nothing.
std::optional<std::uint32_t> parse_guard_report_line(std::string_view line);

// Mode `--guard-launch <pid>`: starts this executable detached as `--guard <pid>` (creation
// flags 0x9000208; again without CREATE_BREAKAWAY_FROM_JOB when that is refused with access
// denied), writes "guard-pid <number>\n" to standard output and answers 0; 1 when it could not
// start the guard.
int spawn_guard(std::uint32_t pid);

// Mode `--guard <pid>`: waits for the process to end, then restores Windows' taskbar when the
// restore file says it is still taken.
void guard_wait_restore(std::uint32_t pid);

// Whether a process runs this program's executable.
enum class GuardLiveness : std::uint8_t {
  gone = 0,        // ended, never existed, or runs another executable
  ours = 1,        // runs the executable at this program's full path
  unreadable = 2,  // runs, but its executable path cannot be read
};
// By number: the process's full image path compared with this program's, without case.
GuardLiveness guard_pid_alive(std::uint32_t pid);
// The recorded guard itself: guard_pid_alive, and the process's creation time is the one
// recorded (a number reused by another start of the same executable is not the guard). A guard
// recorded without a creation time can never be confirmed: it answers unreadable.
GuardLiveness guard_process_alive(const GuardProcess& guard);

// What identifies the process `pid` now: its creation time and full image path; nothing when
// it does not run or cannot be opened.
std::optional<GuardProcess> identify_process(std::uint32_t pid);

}  // namespace velmoth
