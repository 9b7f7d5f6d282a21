/*
 * Opens terminal sessions, keeps them in one locked table by id, feeds them input and takes them
 * down. open_session starts the shell on a pseudo console, enters the session in the table, then
 * starts the wait thread and the output pump, which share the exit code cell. Input is queued per
 * session and written by one task at a time. When the shell ends, the wait thread stores its code,
 * removes the entry and closes the console, which lets the pump finish. Sessions are shared by
 * reference, so one taken out of the table lives on until its last holder lets go.
 */
#include "terminal/sessions.hpp"

#include <map>
#include <utility>

#include "base/panic.hpp"
#include "core/runtime.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/named_pipe.hpp"
#include "terminal/output_pump.hpp"
#include "terminal/shells.hpp"

namespace velmoth {
namespace {

// `sessions` is none until the first session opens and again after term_close_all. A broken lock,
// real or set by the test flag, makes the lookups answer as if the table were empty and makes
// open_session fail with "lock".
struct Table {
  BreakableMutex mutex;
  std::optional<std::map<std::uint32_t, std::shared_ptr<TermSession>>> sessions;
  std::atomic<bool> test_broken{false};
  bool broken(const BreakableMutex::Guard& g) const { return g.was_broken() || test_broken.load(); }
};

Table& table() {
  static Table t;
  return t;
}

// Counting starts at 1, so the first session does not get the 0 that active_term_tab starts with.
std::atomic<std::uint32_t> g_next_term_id{1};
TerminalHooks g_hooks;

std::string error_text(std::uint32_t code) { return platform::system_error_text(code); }

// A Win32 error carried in an HRESULT reads as that error.
std::string hresult_text(platform::HResult hr) {
  // 0x80070005 has the Win32 marker in its upper half and reads as error 5; other values are
  // looked up whole.
  const auto bits = static_cast<std::uint32_t>(hr);
  return platform::system_error_text((bits & 0xFFFF0000u) == 0x80070000u ? bits & 0xFFFFu : bits);
}

// The wait thread: the shell's end, its code into the cell, the session out of the table.
void wait_term_exit(ExitCell cell, std::shared_ptr<TermSession> session, std::uint32_t id) {
  std::uint32_t code = 0;
  // The wait uses a handle of its own, opened by process id, so process_mutex stays free and
  // kill_term_job can still end the shell meanwhile.
  if (auto waiter = platform::open_process(session->pid)) (void)waiter->wait();
  {
    std::lock_guard lock(session->process_mutex);
    if (session->process.wait() == platform::WaitResult::Exited)
      code = session->process.exit_code().value_or(0);
  }
  // The code goes in before the console closes, because the pump reads the cell once the output
  // has ended. The ending mark also comes first, so that the reader no longer stops at the queue
  // cap while the console hands over its last output.
  cell->store(code);
  term_output_ending(id);
  (void)take_session(id);
  // Not left to the last reference: a write of queued input may hold one while it waits on
  // the console, which only closing the console ends. The pump then ends with the output.
  session->close_console();
  session.reset();
}

}  // namespace

const TerminalHooks& terminal_hooks() { return g_hooks; }
void set_terminal_hooks(TerminalHooks hooks) { g_hooks = std::move(hooks); }
void break_term_table_lock(bool broken) { table().test_broken.store(broken); }

std::atomic<std::uint32_t>& active_term_tab() {
  static std::atomic<std::uint32_t> id{0};
  return id;
}

TermSession::~TermSession() {
  kill_term_job(*this);
  close_console();
}

void TermSession::close_console() {
  std::lock_guard lock(console_mutex);
  // The exchange leaves 0 behind, so a second call finds nothing to close and resize_console sees
  // that the console is gone. Both work under console_mutex, so a resize cannot use a handle that
  // is being closed.
  if (console) platform::close_pseudo_console(std::exchange(console, 0));
}

platform::HResult TermSession::resize_console(platform::ConsoleSize size) {
  std::lock_guard lock(console_mutex);
  return console ? platform::resize_pseudo_console(console, size) : platform::kE_INVALIDARG;
}

void kill_term_job(TermSession& session) {
  // The shell alone is ended when there is no job or the job refuses. That path needs
  // process_mutex because the wait thread reads the exit code from the same object.
  if (session.job && session.job->terminate(1)) return;
  std::lock_guard lock(session.process_mutex);
  (void)session.process.terminate(1);
}

std::shared_ptr<TermSession> take_session(std::uint32_t id) {
  auto g = table().mutex.lock();
  if (table().broken(g) || !table().sessions) return nullptr;
  auto it = table().sessions->find(id);
  if (it == table().sessions->end()) return nullptr;
  auto s = std::move(it->second);
  table().sessions->erase(it);
  return s;
}

std::shared_ptr<TermSession> find_session(std::uint32_t id) {
  auto g = table().mutex.lock();
  if (table().broken(g) || !table().sessions) return nullptr;
  auto it = table().sessions->find(id);
  // The copied reference keeps the session alive after the table's lock is released, even if
  // another thread takes the entry out.
  return it == table().sessions->end() ? nullptr : it->second;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> session_pids() {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  auto g = table().mutex.lock();
  if (table().broken(g) || !table().sessions) return out;
  for (const auto& [id, s] : *table().sessions) out.emplace_back(id, s->pid);
  return out;
}

std::optional<std::uint32_t> term_session_of_pid(std::uint32_t pid) {
  for (const auto& [id, shell] : session_pids())
    if (shell == pid) return id;
  return std::nullopt;
}

void term_close_all() {
  std::optional<std::map<std::uint32_t, std::shared_ptr<TermSession>>> taken;
  {
    auto g = table().mutex.lock();
    if (table().broken(g)) return;
    // The map is moved out under the lock and the sessions are ended after it is released, since
    // the wait threads need the same lock to take their entries out.
    taken = std::exchange(table().sessions, std::nullopt);
  }
  if (!taken) return;
  std::vector<std::shared_ptr<TermSession>> all;
  for (auto& [id, s] : *taken) all.push_back(std::move(s));
  taken.reset();
  // Dropping the references would not be enough: each wait thread holds one until its shell ends.
  // Abandoning the output afterwards wakes pumps that wait for room on the page.
  for (auto& s : all) kill_term_job(*s);
  all.clear();
  term_output_abandon_all();
}

namespace {

// Writes the session's queued input until none is left; what waits together goes in one write.
void drain_input(const std::shared_ptr<TermSession>& session) {
  for (;;) {
    std::vector<TermSession::Input> batch;
    {
      std::lock_guard lock(session->input_mutex);
      if (session->input.empty()) {
        // Cleared under the same lock that found the queue empty. Input queued later then sees
        // false and starts a new task; with a gap between the two steps a piece could stay in the
        // queue with nobody to write it.
        session->writing = false;
        return;
      }
      // The pieces are moved out so that input_mutex is free during the write, which may block on
      // the console; queue_term_input can go on adding meanwhile.
      batch.assign(std::make_move_iterator(session->input.begin()),
                   std::make_move_iterator(session->input.end()));
      session->input.clear();
    }
    std::string bytes;
    // Pieces "l", "s" and "\r" go out as one write of "ls\r", and each `done` gets that write's
    // outcome.
    for (const auto& in : batch) bytes += in.data;
    std::expected<void, std::string> outcome;
    {
      auto writer = session->writer.lock();
      if (writer.was_broken())
        outcome = std::unexpected(std::string("lock"));
      else
        outcome = writer->write(bytes);
    }
    for (auto& in : batch)
      if (in.done) in.done(outcome);
  }
}

}  // namespace

bool queue_term_input(std::uint32_t id, std::string data, InputDone done) {
  auto session = find_session(id);
  if (!session) return false;
  bool start = false;
  {
    std::lock_guard lock(session->input_mutex);
    session->input.push_back({std::move(data), std::move(done)});
    // The exchange returns the old value: the first piece finds false and starts a task, and
    // pieces added while it runs find true and are left to it.
    start = !std::exchange(session->writing, true);
  }
  if (start) spawn_blocking([session] { drain_input(session); });
  return true;
}

std::expected<SpawnedSession, std::string> spawn_console_process(const std::string& command_line,
                                                                 const std::string& folder,
                                                                 std::uint16_t cols, std::uint16_t rows) {
  using namespace platform;
  auto in = create_pipe();
  if (!in) return std::unexpected("pipe: " + error_text(in.error()));
  auto out = create_pipe();
  if (!out) return std::unexpected("pipe: " + error_text(out.error()));
  // Sizes are held to what a signed 16-bit field can carry: 0 x 0 becomes 2 x 1, and 40000 columns
  // become 32767.
  const ConsoleSize size{
      static_cast<std::int16_t>(std::min<std::uint16_t>(std::max<std::uint16_t>(cols, 2), 0x7FFF)),
      static_cast<std::int16_t>(std::min<std::uint16_t>(std::max<std::uint16_t>(rows, 1), 0x7FFF))};
  PseudoConsole console = 0;
  const HResult hr = create_pseudo_console(size, in->read, out->write, 0, &console);
  // The console holds its own references to these ends.
  in->read.close();
  // While a write end stayed open here, the reader would not see the end of the output after the
  // console closed.
  out->write.close();
  if (hr < 0) return std::unexpected("pseudo console: " + hresult_text(hr));

  // Until a TermSession owns the console, each failure has to close it by hand.
  auto fail = [&](std::string stage, std::string why) -> std::unexpected<std::string> {
    close_pseudo_console(console);
    return std::unexpected(stage + ": " + why);
  };
  const std::size_t need = ProcThreadAttributeList::size_for(1);
  auto initialised = ProcThreadAttributeList::initialise(1, need);
  if (!initialised) return fail("attributes", error_text(initialised.error()));
  std::optional<ProcThreadAttributeList> attributes(std::move(*initialised));
  if (!attributes->update(kPROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console, 8))
    return fail("attributes", error_text(kERROR_INVALID_PARAMETER));
  StartupInfoEx startup;
  startup.flags = kSTARTF_USESTDHANDLES;
  startup.attributes = &*attributes;
  const std::optional<std::string> where = folder.empty() ? std::nullopt : std::optional(folder);
  // Started suspended so that the shell is in the job before it runs its first instruction; what
  // it starts then belongs to the job too.
  auto started = create_process_w(
      command_line, where, kEXTENDED_STARTUPINFO_PRESENT | kCREATE_UNICODE_ENVIRONMENT | kCREATE_SUSPENDED,
      startup);
  attributes.reset();  // deleted whether or not the start succeeded
  if (!started) return fail("start", error_text(started.error()));

  auto session = std::make_shared<TermSession>();
  session->console = console;
  session->pid = started->process.pid();
  // A missing job does not stop the session; kill_term_job then ends only the shell. With the
  // limit set, closing the job's last handle ends its processes.
  if (auto job = JobObject::create()) {
    (void)job->set_limit_flags(kJOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE);
    (void)job->assign(started->process);
    session->job = std::move(*job);
  }
  session->process = std::move(started->process);
  (void)resume_thread(started->thread);
  *session->writer.lock() = std::move(in->write);
  return SpawnedSession{std::move(session), std::move(out->read)};
}

std::expected<OpenResult, OpenError> open_session(OutputChannel channel, std::uint16_t cols,
                                                  std::uint16_t rows, const std::optional<std::string>& cwd,
                                                  const std::optional<std::string>& shell,
                                                  const std::optional<std::string>& agent) {
  // A missing or vanished `cwd` falls back to the user's profile folder; if that is unset too, the
  // empty text makes the shell start in our own folder.
  std::string folder;
  if (cwd && platform::is_folder(*cwd))
    folder = *cwd;
  else
    folder = platform::get_env("USERPROFILE").value_or("");
  auto line = session_command_line(shell, agent);
  if (!line) return std::unexpected(OpenError{line.error()});
  auto spawned = spawn_console_process(*line, folder, cols, rows);
  if (!spawned) return std::unexpected(OpenError{spawned.error()});
  auto& session = spawned->session;
  auto drop = [&] {
    kill_term_job(*session);
    session.reset();
    spawned->output.close();
  };
  // Asked after the shell has started, so a window closed during the start is noticed here. An
  // unset hook counts as closed, and this error raises no notice.
  if (!g_hooks.terminal_window_open || !g_hooks.terminal_window_open()) {
    drop();
    return std::unexpected(OpenError{"terminal closed", false});
  }
  const std::uint32_t id = g_next_term_id.fetch_add(1);
  {
    auto g = table().mutex.lock();
    if (table().broken(g)) {
      drop();
      return std::unexpected(OpenError{"lock"});
    }
    if (!table().sessions) table().sessions.emplace();
    // The entry must be there before the wait thread starts: a shell that ended at once would
    // otherwise be removed before it was added, and its entry would stay.
    table().sessions->emplace(id, session);
  }
  // The session's threads. One that cannot start ends the session as if it never opened.
  auto cell = std::make_shared<std::atomic<std::uint32_t>>(0);
  auto undo = [&](const std::string& why) -> std::unexpected<OpenError> {
    (void)take_session(id);
    drop();
    return std::unexpected(OpenError{"start: " + why});
  };
  if (take_term_thread_failure()) return undo("Resource temporarily unavailable");
  auto waiting =
      spawn_thread("velmoth-term-wait", [cell, session, id] { wait_term_exit(cell, session, id); });
  if (!waiting) return undo(waiting.error());
  waiting->detach();
  // From here on undo no longer fits: the output end has been handed over and the wait thread
  // shares the session, so a failure only ends the shell and leaves closing the console to that
  // thread.
  if (auto pumping = term_start(id, std::move(channel), cell, std::move(spawned->output)); !pumping) {
    kill_term_job(*session);  // the wait thread then lets the session go
    (void)take_session(id);
    return std::unexpected(OpenError{"start: " + pumping.error()});
  }
  return OpenResult{id, folder};
}

}  // namespace velmoth
