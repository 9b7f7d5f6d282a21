// Terminal sessions: a pseudo console, the shell attached to it, the job that holds the shell
// and all it starts, and the console's input pipe. A session is shared by its table entry, its
// wait thread and short lookups; the last holder to let go ends the job and closes the console
// and every handle, which breaks the output pipe and lets the pump send its last message.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/breakable_mutex.hpp"
#include "platform/job_object.hpp"
#include "platform/process.hpp"
#include "platform/pseudo_console.hpp"
#include "terminal/terminal.hpp"

namespace velmoth {

// The outcome of one queued piece of input: written, or why not ("lock", the system's text).
using InputDone = std::function<void(std::expected<void, std::string>)>;

struct TermSession {
  Breakable<platform::PipeEnd> writer;  // the console's keyboard input
  // Input waiting for the writer, in the order it was queued; `writing` while a task drains it.
  struct Input {
    std::string data;
    InputDone done;
  };
  std::mutex input_mutex;
  std::deque<Input> input;
  bool writing = false;
  std::mutex console_mutex;  // guards `console` once the session is shared
  platform::PseudoConsole console = 0;
  std::optional<platform::JobObject> job;  // none when creating the job failed
  std::mutex process_mutex;                // one user of `process` at a time
  platform::Process process;
  std::uint32_t pid = 0;

  TermSession() = default;
  TermSession(const TermSession&) = delete;
  TermSession& operator=(const TermSession&) = delete;
  // Closes the console now (later calls do nothing): what it still holds of the output goes out,
  // and its input refuses further writes, so a write waiting on a console nobody reads returns
  // with an error instead of holding its thread and the session for good. Any thread.
  void close_console();
  // Resizes the console while it is open; E_INVALIDARG once closed.
  platform::HResult resize_console(platform::ConsoleSize size);
  // Release: ends the job, closes the console, then the handles.
  ~TermSession();
};

// What spawn_console_process started: the session and the output pipe's read end.
struct SpawnedSession {
  std::shared_ptr<TermSession> session;
  platform::PipeEnd output;
};

// Starts `command_line` in `folder` (empty: ours) attached to a new console of at least 2 x 1.
// The error is a stage word ("pipe", "pseudo console", "attributes" or "start"), ": " and the
// system's text; nothing is left behind.
std::expected<SpawnedSession, std::string> spawn_console_process(const std::string& command_line,
                                                                 const std::string& folder,
                                                                 std::uint16_t cols, std::uint16_t rows);

// Queues `data` as the console input of session `id`, after all input queued before it (the
// writes happen on the blocking pool, one session's in order); `done` is called once with the
// outcome, on that pool. False, and `done` not called, when no session has the id.
bool queue_term_input(std::uint32_t id, std::string data, InputDone done);

// Ends the session's processes: the job with code 1, else the shell alone.
void kill_term_job(TermSession& session);

// The table. take removes the entry; find copies the reference. None when absent or broken.
std::shared_ptr<TermSession> take_session(std::uint32_t id);
std::shared_ptr<TermSession> find_session(std::uint32_t id);
// (id, shell process id) of every session; empty when the lock broke.
std::vector<std::pair<std::uint32_t, std::uint32_t>> session_pids();

// The outcome of opening a session: {id, cwd} or the error text and whether to raise the
// "terminal" notice.
struct OpenResult {
  std::uint32_t id = 0;
  std::string cwd;
};
struct OpenError {
  std::string text;
  bool notice = true;
};
std::expected<OpenResult, OpenError> open_session(OutputChannel channel, std::uint16_t cols,
                                                  std::uint16_t rows, const std::optional<std::string>& cwd,
                                                  const std::optional<std::string>& shell,
                                                  const std::optional<std::string>& agent);

// The hooks the application filled.
const TerminalHooks& terminal_hooks();

// Test control: the table's lock counts as broken (as after a holder failed) while set.
void break_term_table_lock(bool broken);

}  // namespace velmoth
