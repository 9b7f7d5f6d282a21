// Helpers shared by the stand-in's own files; nothing outside src/platform/standin/ includes
// this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velmoth::platform {

class Process;
// The stand-in's own ways of making a process handle.
struct ProcessAccess {
  // A handle to a child this process forked itself (ours to reap, with its exit status).
  static Process adopt_child(std::uint32_t pid);
};

}  // namespace velmoth::platform

namespace velmoth::platform::standin {

// The host environment variable without the Windows-form set-up of init_environment (which
// itself needs the machine folder): safe to call from inside it.
std::optional<std::string> raw_env(const char* name);

// The machine folder's host path without creating it.
std::string machine_folder_path();

// errno to a readable text.
std::string errno_text(int err);

// Makes a write to a pipe whose reader has gone fail with EPIPE instead of ending the process by
// SIGPIPE, as Windows has it (once per process; every stand-in facility that writes to a pipe of
// another process calls it before the pipe exists).
void no_sigpipe();

// A Windows object name as one host file name: letters, digits, '-', '_' and '.' as they are,
// every other byte as '%' and two capital hex digits.
std::string file_name_escape(std::string_view name);

// The one reader under every file the stand-in or the program reads (platform read_file, the
// machine files): opens the host path without waiting (O_NONBLOCK: a pipe or a device in the
// file's place), without following a link at the path unless `follow_links` (O_NOFOLLOW),
// refuses what fstat on the open descriptor says is not a regular file, and reads at most
// `max_bytes + 1` bytes, so that the caller sees a longer file as longer than its bound without
// it being read whole. The error is an errno: ELOOP for a refused link, EISDIR for a folder,
// ENXIO for anything else that is not a regular file.
std::expected<std::string, int> read_host_file(const std::string& host_path, std::size_t max_bytes,
                                               bool follow_links);

// Writes a file of the stand-in's own (host path) so that a link at the path is never written
// through: a stale "<path>.tmp" is removed, a new one made (O_CREAT | O_EXCL | O_NOFOLLOW) and
// renamed over the path, which replaces a link rather than following it. An errno on failure.
std::expected<void, int> write_host_file(const std::string& host_path, std::string_view bytes);

// The host file for a Windows-form program (a path, or a bare name looked up in System32 and
// then on the host's PATH): the path as given, else without its ".exe"; none when there is no
// executable file.
std::optional<std::string> resolve_host_program(const std::string& program);

// A process a job ended: the job's exit code, which the process then reports as its own
// (Process::exit_code). Kept for the most recent 4096 processes ended.
void note_job_kill(std::uint32_t pid, std::uint32_t code);
std::optional<std::uint32_t> job_kill_code(std::uint32_t pid);

}  // namespace velmoth::platform::standin
