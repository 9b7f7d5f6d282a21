/*
 * Starts, waits for, ends and identifies host processes behind a Windows-style interface.
 * start_process resolves the program to a host file, wires the standard streams, spawns, and
 * returns a Process whose State holds the pid, a pidfd where the kernel gives one, and the
 * parent's pipe ends. Process's wait, is_alive, exit_code and terminate learn of the end through
 * State::poll_end, which reaps a child once and keeps its status. A child whose State goes before
 * its end was noted joins a shared orphan list, which the next start_process goes through. A
 * failed start leaves its Windows error code for last_start_error on the same thread.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "base/text.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "platform/standin/host_process.hpp"
#include "platform/standin/internal.hpp"
#include "platform/standin/own_exe_control.hpp"
#include "platform/standin/system32.hpp"

extern char** environ;

namespace velmoth::platform {
namespace {

// Zeroed near the start of each start_process and set again when it fails, so last_start_error
// speaks of this thread's latest start and not of one on another thread.
thread_local std::uint32_t tl_start_error = 0;

std::uint32_t win32_error_of(int err) {
  switch (err) {
    case ENOENT: return kERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return kERROR_ACCESS_DENIED;
    default: return 31;  // ERROR_GEN_FAILURE
  }
}

// LARKSPAN_JOB_NO_BREAKAWAY=1: this process, and every process it starts (the variable is
// inherited, as a job is), runs in a job that forbids breaking away.
bool in_job_without_breakaway() {
  const auto v = get_env("LARKSPAN_JOB_NO_BREAKAWAY");
  return v && *v == "1";
}

// A result of -1 is not fatal to callers: Process::wait then checks the process at short intervals
// instead of polling a descriptor.
int pidfd_open(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

bool ends_with_exe(std::string_view s) { return ends_with_ignoring_ascii_case(s, ".exe"); }

// The regular-file test is needed because access with X_OK also succeeds on a folder that may be
// searched.
bool executable(const std::string& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(host.c_str(), X_OK) == 0;
}

}  // namespace

// The host file for a Windows-form program: the path as given, else without its ".exe".
std::optional<std::string> standin::resolve_host_program(const std::string& program) {
  // The name as given wins, so a host file really called "tool.exe" is found before "tool". Only
  // when it is not executable are the last four characters cut and the rest tried.
  auto try_host = [](std::string host) -> std::optional<std::string> {
    if (executable(host)) return host;
    if (ends_with_exe(host)) {
      host.resize(host.size() - 4);
      if (executable(host)) return host;
    }
    return std::nullopt;
  };
  // A slash, backslash or colon makes the name a path, which is never looked up in PATH.
  if (program.find_first_of("\\/:") != std::string::npos) {
    // One of our programs named by its full path is installed on first use like a bare name.
    const std::string host = to_host_path(program);
    if (auto ours = standin::standin_program_at(host)) return ours;
    return try_host(host);
  }
  // System32 comes before the search path, as on Windows; it holds our stand-in programs.
  if (auto ours = standin::system32_program(program)) return ours;
  std::string path = standin::raw_env("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::istringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry, as in "/bin::/usr/bin", is passed over instead of standing for the
    // current folder.
    if (dir.empty()) continue;
    if (auto found = try_host(dir + "/" + program)) return found;
  }
  return std::nullopt;
}

namespace {

// Windows form of a host image: its path with ".exe" appended unless it has one.
std::string windows_image(const std::string& host) {
  // resolve_host_program undoes the added ".exe" when the result is passed back to start a
  // program.
  std::string win = to_windows_path(host);
  if (!ends_with_exe(win)) win += ".exe";
  return win;
}

// Children whose handles were dropped before they ended: reaped later so that they do not
// stay zombies.
std::mutex g_orphans_mutex;
// Guarded by g_orphans_mutex; filled by ~State and emptied by reap_orphans.
std::vector<pid_t> g_orphans;

// Asks after each orphan without blocking. One still running gives 0 and stays listed; one reaped
// now, or no longer our child (ECHILD), is dropped, or it would stay listed for good.
void reap_orphans() {
  std::lock_guard lock(g_orphans_mutex);
  std::erase_if(g_orphans, [](pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

// Passes over negative descriptors and leaves -1 behind, so closing the same variable twice does
// nothing the second time.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// ---- PipeEnd ----

// A pipe end's handle holds its descriptor.
PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
  // Without the self-assignment test the end would close its own descriptor. The exchange leaves
  // the source closed, so a single PipeEnd holds the descriptor.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kINVALID_HANDLE_VALUE);
  }
  return *this;
}

// Blocks until some bytes arrive and may return fewer than max_bytes. For a nonzero max_bytes, an
// empty string means end of file: every copy of the write end is closed.
std::expected<std::string, std::string> PipeEnd::read(std::size_t max_bytes) {
  if (!is_open()) return std::unexpected(std::string("pipe is closed"));
  std::string buf(max_bytes, '\0');
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buf.data(), buf.size());
    if (n >= 0) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    // A signal that interrupts the read is no error; the read is simply made again.
    if (errno != EINTR) return std::unexpected(standin::errno_text(errno));
  }
}

// Collects chunks until the first empty one, so it blocks until all writers have closed. An error
// drops what was gathered so far.
std::expected<std::string, std::string> PipeEnd::read_all() {
  std::string out;
  for (;;) {
    auto chunk = read();
    if (!chunk) return chunk;
    if (chunk->empty()) return out;
    out += *chunk;
  }
}

// The kernel may take part of the bytes: if 4 of 10 go through, the loop offers the other 6. On an
// error, earlier parts may already have reached the reader.
std::expected<void, std::string> PipeEnd::write(std::string_view bytes) {
  if (!is_open()) return std::unexpected(std::string("pipe is closed"));
  while (!bytes.empty()) {
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(standin::errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void PipeEnd::close() {
  if (is_open()) ::close(static_cast<int>(handle_));
  handle_ = kINVALID_HANDLE_VALUE;
}

// ---- Process ----

struct Process::State {
  pid_t pid = 0;
  bool child = false;  // ours to reap, with an exit status
  // Stays -1 where no pidfd could be opened.
  int pidfd = -1;
  // Never goes back to false: a child can be reaped once only, so its end and status must be
  // remembered here.
  bool ended = false;
  int status = 0;  // waitpid status once a child has ended
  // The code given to Process::terminate. SIGKILL carries no exit code, so exit_code gives this
  // one back.
  std::optional<std::uint32_t> terminate_code;
  PipeEnd in, out, err;

  ~State() {
    close_fd(pidfd);
    // A child already noted as ended has been reaped, and its number may since belong to a later
    // child, so only unfinished ones are listed. Processes from open_process are not ours to reap.
    if (child && !ended) {
      std::lock_guard lock(g_orphans_mutex);
      g_orphans.push_back(pid);
    }
  }

  // Notes the end without waiting; true once ended.
  bool poll_end() {
    if (ended) return true;
    if (child) {
      int st = 0;
      const pid_t r = ::waitpid(pid, &st, WNOHANG);
      if (r == pid) {
        status = st;
        ended = true;
      } else if (r < 0 && errno == ECHILD) {
        ended = true;  // reaped elsewhere; the exit status is lost
        // Marks the lost status; exit_code tests for -1 before it applies the wait macros.
        status = -1;
      }
      return ended;
    }
    // waitpid works on children only, so the end of another process is judged by its id and /proc
    // state.
    ended = !process_alive(static_cast<ProcessId>(pid));
    return ended;
  }
};

Process::Process() = default;
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

ProcessId Process::pid() const { return state_ ? static_cast<ProcessId>(state_->pid) : 0; }

// Sleeping only passes the time; poll_end decides on each round. No timeout waits without limit,
// and a timeout of zero makes one check.
WaitResult Process::wait(std::optional<std::chrono::milliseconds> timeout) {
  if (!state_) return WaitResult::Failed;
  State& s = *state_;
  using Clock = std::chrono::steady_clock;
  const auto deadline = timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
  for (;;) {
    if (s.poll_end()) return WaitResult::Exited;
    int wait_ms = -1;
    if (deadline) {
      // Rounded up, so that 0.4 ms left becomes a wait of 1 ms and not a timeout before the
      // deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return WaitResult::TimedOut;
      // poll takes an int; a longer timeout is waited out in slices of at most 2^30 ms, about 12
      // days each.
      wait_ms = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    if (s.pidfd >= 0) {
      // A pidfd becomes readable when its process ends. The loop then goes back to poll_end, which
      // collects the status.
      pollfd p{s.pidfd, POLLIN, 0};
      const int r = ::poll(&p, 1, wait_ms);
      if (r < 0 && errno != EINTR) return WaitResult::Failed;
    } else {
      // Without a pidfd the end is noticed by looking every 5 ms, or sooner when less time is
      // left.
      std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms < 0 ? 5 : std::min(wait_ms, 5)));
    }
  }
}

bool Process::is_alive() { return state_ && !state_->poll_end(); }

// Gives kSTILL_ACTIVE while the process runs. For a process that is not our child, or whose status
// was lost, the only code known is one given to terminate through this object.
std::optional<std::uint32_t> Process::exit_code() {
  if (!state_) return std::nullopt;
  State& s = *state_;
  if (!s.poll_end()) return kSTILL_ACTIVE;
  if (!s.child || s.status == -1) return s.terminate_code;
  if (WIFEXITED(s.status)) return static_cast<std::uint32_t>(WEXITSTATUS(s.status));
  if (WIFSIGNALED(s.status)) {
    const int sig = WTERMSIG(s.status);
    // SIGKILL may come from terminate or from a job; a code from our own terminate goes first.
    if (sig == SIGKILL && s.terminate_code) return s.terminate_code;
    if (sig == SIGKILL)
      if (auto code = standin::job_kill_code(static_cast<ProcessId>(s.pid))) return code;
    // Other signals follow the shell's convention: SIGTERM, number 15, gives 143.
    return static_cast<std::uint32_t>(128 + sig);
  }
  return std::nullopt;
}

bool Process::terminate(std::uint32_t code) {
  // kill also succeeds on a child that has ended but is not yet reaped, so the end is checked
  // first; otherwise a late terminate would claim success. The call does not wait for the process
  // to go.
  if (!state_ || state_->poll_end()) return false;
  if (::kill(state_->pid, SIGKILL) != 0) return false;
  state_->terminate_code = code;
  return true;
}

// The three pipe getters need a Process that holds a State, so not a default-constructed or
// moved-from one.
PipeEnd& Process::stdin_pipe() { return state_->in; }
PipeEnd& Process::stdout_pipe() { return state_->out; }
PipeEnd& Process::stderr_pipe() { return state_->err; }

std::expected<Process, std::string> start_process(const StartInfo& info) {
  reap_orphans();
  standin::no_sigpipe();

  tl_start_error = 0;
  if ((info.creation_flags & kCREATE_BREAKAWAY_FROM_JOB) && in_job_without_breakaway()) {
    tl_start_error = kERROR_ACCESS_DENIED;
    return std::unexpected("Access is denied (the job forbids breaking away): " + info.program);
  }
  auto host = standin::resolve_host_program(info.program);
  if (!host) {
    tl_start_error = kERROR_FILE_NOT_FOUND;
    return std::unexpected("The system cannot find the file specified: " + info.program);
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Indexed by stream number 0, 1, 2; -1 means no pipe was made, and close_fd passes over it.
  int parent_ends[3] = {-1, -1, -1};
  int child_ends[3] = {-1, -1, -1};
  // Runs on success too: if the parent kept the child's write end open, reading that pipe would
  // never reach end of file. The parent's ends are left to the failure paths.
  auto cleanup = [&] {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    for (int& fd : child_ends) close_fd(fd);
  };

  // A stream that is neither Null nor Pipe gets no file action, so the child inherits the
  // parent's.
  const StdHandle handles[3] = {info.std_in, info.std_out, info.std_err};
  for (int i = 0; i < 3; ++i) {
    if (handles[i] == StdHandle::Null) {
      posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
    } else if (handles[i] == StdHandle::Pipe) {
      int fds[2];
      // Close-on-exec keeps both ends out of other programs started meanwhile. The dup2 in the
      // child makes a copy on 0, 1 or 2 without that flag.
      if (::pipe2(fds, O_CLOEXEC) != 0) {
        // errno is read before cleanup, whose calls may change it.
        tl_start_error = win32_error_of(errno);
        const std::string why = standin::errno_text(errno);
        cleanup();
        for (int& fd : parent_ends) close_fd(fd);
        return std::unexpected("pipe: " + why);
      }
      // fds[0] reads and fds[1] writes: the parent writes to the child's input and reads its
      // output and errors.
      parent_ends[i] = i == 0 ? fds[1] : fds[0];
      child_ends[i] = i == 0 ? fds[0] : fds[1];
      posix_spawn_file_actions_adddup2(&actions, child_ends[i], i);
    }
  }
  if (!info.working_folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, to_host_path(info.working_folder).c_str());
  }

  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, so these are put back to their default action, and
  // the empty mask unblocks all signals.
  for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A detached child gets its own session, which has no controlling terminal. The other two flags
  // only give it its own process group, out of reach of the terminal's Ctrl+C.
  if (info.creation_flags & kDETACHED_PROCESS) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (info.creation_flags & (kCREATE_NEW_PROCESS_GROUP | kCREATE_BREAKAWAY_FROM_JOB)) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> argv_store;
  argv_store.push_back(*host);
  argv_store.insert(argv_store.end(), info.args.begin(), info.args.end());
  std::vector<char*> argv;
  // Pointers are taken once argv_store is full, since its growth could move the strings, and it
  // must outlive the spawn.
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno, so rc is what gets translated
  // below.
  const int rc = ::posix_spawn(&pid, host->c_str(), &actions, &attr, argv.data(), environ);
  cleanup();
  if (rc != 0) {
    tl_start_error = win32_error_of(rc);
    for (int& fd : parent_ends) close_fd(fd);
    return std::unexpected("cannot start " + info.program + ": " + standin::errno_text(rc));
  }

  Process p;
  p.state_ = std::make_unique<Process::State>();
  p.state_->pid = pid;
  p.state_->child = true;
  p.state_->pidfd = pidfd_open(pid);
  if (p.state_->pidfd >= 0) ::fcntl(p.state_->pidfd, F_SETFD, FD_CLOEXEC);
  // The PipeEnds now hold these descriptors, so parent_ends must not be closed from here on.
  p.state_->in = PipeEnd(parent_ends[0]);
  p.state_->out = PipeEnd(parent_ends[1]);
  p.state_->err = PipeEnd(parent_ends[2]);
  return p;
}

std::uint32_t last_start_error() { return tl_start_error; }

// The pid must be a child of this process not yet reaped: with child set, poll_end uses waitpid,
// and for any other pid that reports ECHILD, which reads as already ended.
Process ProcessAccess::adopt_child(ProcessId pid) {
  Process p;
  p.state_ = std::make_unique<Process::State>();
  p.state_->pid = static_cast<pid_t>(pid);
  p.state_->child = true;
  p.state_->pidfd = pidfd_open(static_cast<pid_t>(pid));
  if (p.state_->pidfd >= 0) ::fcntl(p.state_->pidfd, F_SETFD, FD_CLOEXEC);
  return p;
}

// The State keeps child false, so the process is watched but never reaped, and its own exit code
// stays unknown.
std::optional<Process> open_process(ProcessId pid) {
  if (!process_alive(pid)) return std::nullopt;
  Process p;
  p.state_ = std::make_unique<Process::State>();
  p.state_->pid = static_cast<pid_t>(pid);
  p.state_->pidfd = pidfd_open(static_cast<pid_t>(pid));
  if (p.state_->pidfd >= 0) ::fcntl(p.state_->pidfd, F_SETFD, FD_CLOEXEC);
  return p;
}

ProcessId current_process_id() { return static_cast<ProcessId>(::getpid()); }

bool process_alive(ProcessId pid) {
  // Zero would make kill address our own process group, and a number above INT32_MAX would turn
  // negative as a pid_t.
  if (pid == 0 || pid > static_cast<ProcessId>(INT32_MAX)) return false;
  // EPERM still proves that the process exists; it only belongs to someone else.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  const auto st = standin::read_host_stat(pid);
  return st && st->state != '?' && !standin::has_ended(*st);  // zombies have ended
}

std::optional<std::string> process_image_path(ProcessId pid) {
  auto host = standin::host_executable(pid);
  if (!host) return std::nullopt;
  return windows_image(std::move(*host));
}

std::optional<std::string> process_image_name(ProcessId pid) {
  auto path = process_image_path(pid);
  if (!path) return std::nullopt;
  return file_name(*path);
}

namespace {
// Built on first use, so the path can be set or asked for even while other globals are being
// initialised.
std::mutex& own_exe_mutex() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& own_exe_override() {
  static std::optional<std::string> path;
  return path;
}
}  // namespace

namespace standin {
// Passing nullopt brings back the path found from the running process.
void set_own_exe_path(std::optional<std::string> path) {
  std::lock_guard lock(own_exe_mutex());
  own_exe_override() = std::move(path);
}
}  // namespace standin

std::string own_exe_path() {
  {
    // The lock covers only the copy of the override; the /proc lookup runs without it.
    std::lock_guard lock(own_exe_mutex());
    if (own_exe_override()) return *own_exe_override();
  }
  if (auto p = process_image_path(current_process_id())) return *p;
  return "velmoth.exe";
}

}  // namespace velmoth::platform
