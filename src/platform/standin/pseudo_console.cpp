/*
 * Pseudo consoles are built on a Linux pty pair, and child processes are started with fork and
 * execve, with or without such a console. create_pseudo_console duplicates the caller's pipe ends
 * and starts a thread that carries input to the pty master and its output back, until
 * close_pseudo_console wakes and joins it. Open consoles sit in a mutex-guarded map, where
 * create_process_w looks one up by the id in the attribute list. A child started suspended waits
 * on a pipe whose write end its ThreadHandle owns, and runs its program once resume_thread writes
 * a byte.
 */
#include "platform/pseudo_console.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/threads.hpp"
#include "platform/paths.hpp"
#include "platform/standin/internal.hpp"

extern char** environ;

namespace velmoth::platform {
namespace {

// The limit is tested before a read, so to_master at 65535 bytes can still take one 16384-byte
// read and reach 81919.
constexpr std::size_t kRelayHold = 65536;  // bytes held per direction before the relay waits

// The relay thread closes the first four descriptors when it ends; the wake pipe is left to
// close_pseudo_console.
struct Console {
  int master = -1;
  // Kept open here besides the children's copies: once the last slave closes, the master reports a
  // hangup, which would end the relay between two processes.
  int slave = -1;
  int input = -1;   // our reference to the input pipe's read end
  int output = -1;  // our reference to the output pipe's write end
  int wake[2] = {-1, -1};
  std::thread relay;
  // A console still open when the process ends keeps its relay until then.
  ~Console() {
    // Destroying a joinable std::thread calls std::terminate; after close_pseudo_console has
    // joined it, nothing is left to detach.
    if (relay.joinable()) relay.detach();
  }
};

std::mutex g_consoles_mutex;
// Never destroyed: a relay may still run while the process ends.
auto& g_consoles = *new std::map<PseudoConsole, std::shared_ptr<Console>>();
// Starts at 1 because create_process_w takes a zero id in the attribute list as no console.
PseudoConsole g_next_console = 1;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Writes what it can of `pending` to `fd`; false when the other side is gone.
bool flush_some(int fd, std::string& pending) {
  // `pending` must not be empty: a write of zero bytes returns 0, which would be reported as the
  // other side being gone.
  const ssize_t n = ::write(fd, pending.data(), pending.size());
  if (n > 0) {
    pending.erase(0, static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// Reads what `fd` has into `into`; false at its end or on an error.
bool read_some(int fd, std::string& into) {
  char buf[16384];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) {
    into.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// Reads until `fd` has nothing more now.
void drain(int fd, std::string& into) {
  // The loop ends on EAGAIN, so `fd` must be non-blocking; otherwise the last read could wait
  // without end.
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0)
      into.append(buf, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR)
      continue;
    else
      return;
  }
}

// One poll loop serves both directions through two buffers, and asks for an event only when it has
// room to read or bytes to write. A full buffer thus stops the reading on its side until the other
// side takes some.
void relay(Console& c) {
  std::string to_master, to_output;
  bool input_open = true, output_open = true;
  for (;;) {
    // poll skips entries with a negative descriptor, so unused slots stay at -1; the master's slot
    // still reports a hangup with no events asked for.
    pollfd fds[4] = {{c.wake[0], POLLIN, 0}, {-1, 0, 0}, {c.master, 0, 0}, {-1, 0, 0}};
    if (input_open && to_master.size() < kRelayHold) fds[1] = {c.input, POLLIN, 0};
    if (to_output.size() < kRelayHold) fds[2].events |= POLLIN;
    if (!to_master.empty()) fds[2].events |= POLLOUT;
    if (output_open && !to_output.empty()) fds[3] = {c.output, POLLOUT, 0};
    if (::poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    // The end of the input does not end the console: bytes already in to_master are still written
    // and output goes on.
    if (fds[1].revents && !read_some(c.input, to_master)) input_open = false;
    if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) && !read_some(c.master, to_output)) break;
    if ((fds[2].revents & POLLOUT) && !flush_some(c.master, to_master)) to_master.clear();
    if (fds[3].revents && !flush_some(c.output, to_output)) output_open = false;
    if (!output_open) to_output.clear();  // nobody reads: the output is dropped, as a broken pipe's
  }
  // Closing: what the terminal still holds goes out first, for at most two seconds.
  if (output_open) {
    drain(c.master, to_output);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!to_output.empty() && std::chrono::steady_clock::now() < until) {
      pollfd p{c.output, POLLOUT, 0};
      if (::poll(&p, 1, 100) > 0 && !flush_some(c.output, to_output)) break;
      // The master is read again only once the buffer is empty, so output that did not fit in the
      // terminal's own queue follows in order.
      if (to_output.empty()) drain(c.master, to_output);
    }
  }
  close_fd(c.master);
  close_fd(c.slave);
  close_fd(c.input);
  close_fd(c.output);
}

// The returned reference keeps the Console object alive even if close_pseudo_console takes it out
// of the map meanwhile.
std::shared_ptr<Console> find_console(PseudoConsole id) {
  std::lock_guard lock(g_consoles_mutex);
  const auto it = g_consoles.find(id);
  return it == g_consoles.end() ? nullptr : it->second;
}

bool set_size(int fd, ConsoleSize size) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(size.x);
  ws.ws_row = static_cast<unsigned short>(size.y);
  // When the size changes, the kernel sends SIGWINCH to the terminal's foreground process group,
  // so a running program can redraw.
  return ::ioctl(fd, TIOCSWINSZ, &ws) == 0;
}

// Errors without a case of their own share one code: EMFILE from pipe2, for example, becomes 31.
std::uint32_t win32_error(int err) {
  switch (err) {
    case ENOENT: return kERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return kERROR_ACCESS_DENIED;
    case ENOTDIR: return kERROR_DIRECTORY;
    default: return 31;  // ERROR_GEN_FAILURE
  }
}

}  // namespace

std::expected<AnonymousPipe, std::uint32_t> create_pipe() {
  standin::no_sigpipe();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(win32_error(errno));
  return AnonymousPipe{PipeEnd(fds[0]), PipeEnd(fds[1])};
}

HResult create_pseudo_console(ConsoleSize size, const PipeEnd& input, const PipeEnd& output, std::uint32_t,
                              PseudoConsole* console) {
  if (size.x < 1 || size.y < 1 || !input.is_open() || !output.is_open() || !console) return kE_INVALIDARG;
  auto c = std::make_shared<Console>();
  if (::openpty(&c->master, &c->slave, nullptr, nullptr, nullptr) != 0) return kE_FAIL;
  for (int fd : {c->master, c->slave}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The console gets descriptors of its own, numbered 3 or higher to stay clear of the standard
  // streams, so the caller may close its pipe ends afterwards.
  c->input = ::fcntl(static_cast<int>(input.handle()), F_DUPFD_CLOEXEC, 3);
  c->output = ::fcntl(static_cast<int>(output.handle()), F_DUPFD_CLOEXEC, 3);
  const bool woke = ::pipe2(c->wake, O_CLOEXEC) == 0;
  if (c->input < 0 || c->output < 0 || !woke || !set_size(c->master, size)) {
    for (int* fd : {&c->master, &c->slave, &c->input, &c->output, &c->wake[0], &c->wake[1]}) close_fd(*fd);
    return kE_FAIL;
  }
  // The slave is left blocking, since it becomes the child's standard streams and programs expect
  // those to block.
  for (int fd : {c->master, c->input, c->output}) set_nonblocking(fd);
  try {
    c->relay = std::thread([raw = c.get()] {
      set_current_thread_name("velmoth-pty-relay");
      relay(*raw);
    });
  } catch (...) {
    // The thread did not start, so the relay's closing at its end will not happen and must be done
    // here.
    for (int* fd : {&c->master, &c->slave, &c->input, &c->output, &c->wake[0], &c->wake[1]}) close_fd(*fd);
    return kE_OUTOFMEMORY;
  }
  std::lock_guard lock(g_consoles_mutex);
  *console = g_next_console++;
  g_consoles.emplace(*console, std::move(c));
  return kS_OK;
}

HResult resize_pseudo_console(PseudoConsole console, ConsoleSize size) {
  if (size.x < 1 || size.y < 1) return kE_INVALIDARG;
  std::lock_guard lock(g_consoles_mutex);
  const auto it = g_consoles.find(console);
  if (it == g_consoles.end() || it->second->master < 0) return kE_INVALIDARG;
  return set_size(it->second->master, size) ? kS_OK : kE_FAIL;
}

void close_pseudo_console(PseudoConsole console) {
  std::shared_ptr<Console> c;
  {
    std::lock_guard lock(g_consoles_mutex);
    const auto it = g_consoles.find(console);
    if (it == g_consoles.end()) return;
    // Taken out under the lock but joined after it is released, so that other consoles stay usable
    // while this one flushes; a second close of the same id finds nothing.
    c = std::move(it->second);
    g_consoles.erase(it);
  }
  (void)!::write(c->wake[1], "x", 1);
  if (c->relay.joinable()) c->relay.join();
  // Closed only after the join, so the wake-up write above has a reader even when the relay had
  // already ended by itself.
  close_fd(c->wake[0]);
  close_fd(c->wake[1]);
}

// ---- attribute lists ----

std::size_t ProcThreadAttributeList::size_for(std::uint32_t count) { return 48 + 24 * std::size_t(count); }

std::expected<ProcThreadAttributeList, std::uint32_t> ProcThreadAttributeList::initialise(std::uint32_t count,
                                                                                          std::size_t size) {
  if (count == 0) return std::unexpected(kERROR_INVALID_PARAMETER);
  // One attribute needs 48 + 24 = 72 bytes; the size is only compared, as nothing is stored in a
  // caller's buffer here.
  if (size < size_for(count)) return std::unexpected(kERROR_INSUFFICIENT_BUFFER);
  ProcThreadAttributeList list;
  list.count_ = count;
  return list;
}

bool ProcThreadAttributeList::update(std::uintptr_t attribute, std::intptr_t value, std::size_t value_size) {
  if (attribute != kPROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE || value_size != 8 || used_ >= count_) return false;
  // A repeated attribute replaces the console but still uses up a slot, so a list made for one
  // refuses the second call.
  console_ = static_cast<PseudoConsole>(value);
  ++used_;
  return true;
}

// ---- processes ----

ThreadHandle::ThreadHandle(ThreadHandle&& other) noexcept : resume_fd_(std::exchange(other.resume_fd_, -1)) {}

ThreadHandle& ThreadHandle::operator=(ThreadHandle&& other) noexcept {
  if (this != &other) {
    close_fd(resume_fd_);
    resume_fd_ = std::exchange(other.resume_fd_, -1);
  }
  return *this;
}

// Dropping the handle of a child that is still suspended closes the pipe's write end: the child
// reads end of file and exits with 1 without running its program.
ThreadHandle::~ThreadHandle() { close_fd(resume_fd_); }

bool resume_thread(ThreadHandle& thread) {
  // Also the answer for a process that was not created suspended, and for a second resume, as the
  // descriptor is then -1.
  if (thread.resume_fd_ < 0) return false;
  const bool sent = ::write(thread.resume_fd_, "r", 1) == 1;
  close_fd(thread.resume_fd_);
  return sent;
}

std::vector<std::string> split_command_line(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  const std::size_t n = line.size();
  // The program: up to the closing quote, or the first blank; backslashes are plain.
  std::string program;
  if (i < n && line[i] == '"') {
    ++i;
    while (i < n && line[i] != '"') program += line[i++];
    // Text right after the closing quote starts the next argument: "a"b gives the program a and
    // the argument b.
    if (i < n) ++i;
  } else {
    while (i < n && line[i] != ' ' && line[i] != '\t') program += line[i++];
  }
  out.push_back(std::move(program));
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        std::size_t slashes = 0;
        while (i < n && line[i] == '\\') ++slashes, ++i;
        if (i < n && line[i] == '"') {
          // Before a quote, backslashes halve: three give one backslash and a literal quote, while
          // four give two and leave the quote to open or close quoting on the next turn.
          arg.append(slashes / 2, '\\');
          if (slashes % 2) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
      } else if (line[i] == '"') {
        // A doubled quote inside quotes is one literal quote and quoting goes on, so "a""b"
        // becomes a"b.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    // Pushed even when empty, so a bare "" counts as an argument.
    out.push_back(std::move(arg));
  }
  return out;
}

std::expected<ProcessInformation, std::uint32_t> create_process_w(const std::string& command_line,
                                                                  const std::optional<std::string>& folder,
                                                                  std::uint32_t flags,
                                                                  const StartupInfoEx& startup) {
  const std::vector<std::string> args = split_command_line(command_line);
  // The split returns at least the program, so an empty command line shows up as an empty first
  // entry.
  if (args.empty() || args[0].empty()) return std::unexpected(kERROR_INVALID_PARAMETER);
  const auto host = standin::resolve_host_program(args[0]);
  if (!host) return std::unexpected(kERROR_FILE_NOT_FOUND);
  std::string host_folder;
  if (folder && !folder->empty()) {
    host_folder = to_host_path(*folder);
    // Checked before the fork so that the caller gets an error code; a chdir that fails in the
    // child can only end it with 1.
    struct stat st {};
    if (::stat(host_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return std::unexpected(kERROR_DIRECTORY);
  }
  std::shared_ptr<Console> console;
  if ((flags & kEXTENDED_STARTUPINFO_PRESENT) && startup.attributes && startup.attributes->pseudo_console()) {
    console = find_console(startup.attributes->pseudo_console());
    if (!console || console->slave < 0) return std::unexpected(kERROR_INVALID_HANDLE);
  }
  int resume[2] = {-1, -1};
  if ((flags & kCREATE_SUSPENDED) && ::pipe2(resume, O_CLOEXEC) != 0)
    return std::unexpected(win32_error(errno));
  // The child says when it leads its session, so that it can join a job as soon as we return.
  int ready[2] = {-1, -1};
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    // Saved first, because the closes may overwrite errno.
    const int err = errno;
    close_fd(resume[0]);
    close_fd(resume[1]);
    return std::unexpected(win32_error(err));
  }

  // Everything the child needs is made before the fork: it may only make async-signal-safe
  // calls until its exec.
  std::vector<std::string> argv_store = args;
  // execve searches no PATH and is given argv[0] as the file to run, so the resolved host path
  // goes there.
  argv_store[0] = *host;
  // These pointers lead into argv_store's strings, which must not change before the exec.
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int slave = console ? console->slave : -1;

  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    for (int* fd : {&resume[0], &resume[1], &ready[0], &ready[1]}) close_fd(*fd);
    return std::unexpected(win32_error(err));
  }
  if (pid == 0) {
    ::setsid();
    // The setsid above matters here: only a session leader without a controlling terminal can take
    // the slave as its own.
    if (slave >= 0) {
      ::ioctl(slave, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    } else {
      const int null = ::open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    }
    ::close(ready[0]);
    (void)!::write(ready[1], "s", 1);
    ::close(ready[1]);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The signal mask and ignored signals survive execve, so both are reset or the program would
    // inherit this process's settings.
    for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU})
      ::signal(sig, SIG_DFL);
    if (!host_folder.empty() && ::chdir(host_folder.c_str()) != 0) ::_exit(1);
    // The child closes its own copy of the write end first; with it open, the read would not see
    // the end of file when the ThreadHandle is dropped.
    if (resume[0] >= 0) {
      ::close(resume[1]);
      char c = 0;
      ssize_t r;
      do r = ::read(resume[0], &c, 1);
      while (r < 0 && errno == EINTR);
      if (r != 1) ::_exit(1);
    }
    ::close_range(3, ~0U, 0);
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }
  close_fd(resume[0]);
  // With this copy open, a child that died before sending its byte would leave the read below
  // waiting forever.
  close_fd(ready[1]);
  char said = 0;
  while (::read(ready[0], &said, 1) < 0 && errno == EINTR) {
  }
  close_fd(ready[0]);
  // A failed execve is not an error of this call; it shows later as the child's exit code 127.
  return ProcessInformation{ProcessAccess::adopt_child(static_cast<std::uint32_t>(pid)),
                            ThreadHandle(resume[1])};
}

}  // namespace velmoth::platform
