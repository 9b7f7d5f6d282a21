#include "platform/standin/webview/cdp_pipe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "base/text.hpp"
#include "platform/standin/internal.hpp"

namespace velmoth::platform::cdp {

struct Pipe::Shared {
  std::mutex mutex;
  bool active = true;
  Callbacks callbacks;
  EventLoop* loop = nullptr;
  // Set by the reader thread once it reaped the browser.
  std::condition_variable ended_cv;
  bool ended = false;
  std::string how;
};

namespace {

// VELMOTH_CDP_TRACE=1 writes every protocol message to standard error (debugging), each line
// headed by the wall clock in milliseconds, so that a start can be laid beside the program log.
bool trace_on() {
  static const bool on = [] {
    const char* v = std::getenv("VELMOTH_CDP_TRACE");
    return v && std::string_view(v) == "1";
  }();
  return on;
}

void trace(const char* direction, std::string_view text) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  std::fprintf(stderr, "%lld.%03lld cdp %s %.*s\n", static_cast<long long>(ms / 1000),
               static_cast<long long>(ms % 1000), direction,
               static_cast<int>(std::min<std::size_t>(text.size(), 600)), text.data());
}

// Moves a descriptor above the ones the child uses (0 to 4), keeping it close-on-exec.
int lift(int fd) {
  int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return lifted;
}

// Waits for the child to end, at most `timeout_ms` (-1: for as long as it takes), and reaps
// it: its wait status, or nothing when it is still running. Waits on a pidfd, so the wait
// ends the moment the child does.
std::optional<int> wait_for_exit(pid_t pid, int timeout_ms) {
  int status = 0;
  if (timeout_ms >= 0) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      int ready;
      while ((ready = ::poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
      }
      ::close(pidfd);
      if (ready == 0) return std::nullopt;
    } else {
      // No pidfd (an old kernel): look every 20 ms.
      for (int waited = 0;; waited += 20) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return -1;
        if (waited >= timeout_ms) return std::nullopt;
        ::usleep(20000);
      }
    }
  }
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;  // already reaped: nothing is left to wait for
  }
  return status;
}

std::string status_text(int status) {
  if (status < 0) return "gone";
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit code " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

std::expected<std::unique_ptr<Pipe>, std::string> Pipe::start(const std::vector<std::string>& argv,
                                                              const std::string& log_path, EventLoop& loop,
                                                              Callbacks callbacks) {
  // The writer meets a browser that died with EPIPE, and ends the pipe; it must not end us.
  standin::no_sigpipe();
  int to_child[2], from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  }
  for (int* fd : {&to_child[0], &to_child[1], &from_child[0], &from_child[1]}) *fd = lift(*fd);
  int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log_fd >= 0) log_fd = lift(log_fd);
  if (null_fd >= 0) null_fd = lift(null_fd);

  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  if (trace_on()) {
    std::string command;
    for (const auto& a : argv) command += (command.empty() ? "" : " ") + a;
    trace("exec", command);
  }
  const pid_t parent = ::getpid();

  pid_t pid = ::fork();
  if (pid < 0) {
    std::string err = std::strerror(errno);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1], log_fd, null_fd})
      if (fd >= 0) ::close(fd);
    return std::unexpected("fork: " + err);
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    if (null_fd >= 0) ::dup2(null_fd, 0);
    if (log_fd >= 0) {
      ::dup2(log_fd, 1);
      ::dup2(log_fd, 2);
    }
    ::dup2(to_child[0], 3);
    ::dup2(from_child[1], 4);
    ::execv(cargv[0], cargv.data());
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (log_fd >= 0) ::close(log_fd);
  if (null_fd >= 0) ::close(null_fd);

  std::unique_ptr<Pipe> pipe(new Pipe());
  pipe->pid_ = pid;
  pipe->write_fd_ = to_child[1];
  pipe->read_fd_ = from_child[0];
  pipe->shared_ = std::make_shared<Shared>();
  pipe->shared_->callbacks = std::move(callbacks);
  pipe->shared_->loop = &loop;
  auto thread = spawn_thread("velmoth-cdp-read", [p = pipe.get()] { p->read_loop(); });
  if (!thread) {
    ::close(pipe->write_fd_);
    pipe->terminate(0);
    return std::unexpected("reader thread: " + thread.error());
  }
  pipe->reader_ = std::move(*thread);
  auto writer = spawn_thread("velmoth-cdp-write", [p = pipe.get()] { p->write_loop(); });
  if (!writer) {
    ::close(pipe->write_fd_);
    pipe->terminate(0);
    return std::unexpected("writer thread: " + writer.error());
  }
  pipe->writer_ = std::move(*writer);
  return pipe;
}

Pipe::~Pipe() { terminate(); }

void Pipe::read_loop() {
  std::string pending;
  std::size_t scanned = 0;  // the bytes of `pending` known to hold no message end
  std::vector<char> buf(1 << 16);
  PieceJoiner joiner;
  auto shared = shared_;
  while (true) {
    ssize_t n = ::read(read_fd_, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf.data(), static_cast<std::size_t>(n));
    std::vector<std::string> texts;
    std::size_t start = 0;
    while (true) {
      // A long message comes in many reads: its start is not searched again each time.
      const std::size_t from = std::max(start, scanned);
      const void* nul = std::memchr(pending.data() + from, '\0', pending.size() - from);
      if (!nul) {
        scanned = pending.size();
        break;
      }
      const auto end = static_cast<std::size_t>(static_cast<const char*>(nul) - pending.data());
      if (trace_on()) trace("<-", std::string_view(pending).substr(start, end - start));
      if (start == 0 && end + 1 == pending.size()) {
        // The whole buffer is one message (a long one always is by its end): handed on as it is.
        pending.pop_back();
        texts.push_back(std::exchange(pending, {}));
        start = 0;
        break;
      }
      texts.emplace_back(pending, start, end - start);
      start = end + 1;
    }
    pending.erase(0, start);
    scanned = pending.empty() ? 0 : scanned - std::min(scanned, start);
    if (texts.empty()) continue;
    std::vector<Incoming> batch;
    batch.reserve(texts.size());
    std::map<std::pair<std::string, std::int64_t>, int> pieces_read;  // by session and context
    for (const auto& text : texts) {
      Incoming in = read_incoming(text);
      if (in.call && in.call->payload.starts_with('+')) ++pieces_read[{in.session, in.call->context}];
      if (is_acknowledgment_answer(in)) continue;
      if (auto taken = joiner.take(std::move(in))) batch.push_back(std::move(*taken));
    }
    for (const auto& [from, count] : pieces_read) acknowledge_pieces(from.first, from.second, count);
    if (batch.empty()) continue;
    std::lock_guard lock(shared->mutex);
    if (!shared->active) continue;  // read on to the end: the browser is reaped after it
    shared->loop->post([shared, batch = std::move(batch)]() mutable {
      for (auto& message : batch) {
        std::function<void(Incoming)> handler;
        {
          std::lock_guard lock(shared->mutex);
          if (!shared->active) return;
          handler = shared->callbacks.on_message;
        }
        if (handler) handler(std::move(message));
      }
    });
  }
  // The browser closed its side: it is ending. This thread reaps it, so that the event loop
  // never waits on it; one that lingers after closing its pipe is of no more use and is ended
  // after a second, while one being terminated gets the time terminate() gives it.
  bool active;
  {
    std::lock_guard lock(shared->mutex);
    active = shared->active;
  }
  auto status = wait_for_exit(pid_, active ? 1000 : -1);
  if (!status) {
    ::kill(-pid_, SIGKILL);
    status = wait_for_exit(pid_, -1);
  }
  ::kill(-pid_, SIGKILL);  // what is left of its process group
  std::lock_guard lock(shared->mutex);
  shared->ended = true;
  shared->how = status_text(*status);
  shared->ended_cv.notify_all();
  if (!shared->active) return;
  shared->loop->post([shared] {
    std::function<void()> handler;
    {
      std::lock_guard lock(shared->mutex);
      if (!shared->active) return;
      handler = shared->callbacks.on_closed;
    }
    if (handler) handler();
  });
}

bool Pipe::is_acknowledgment_answer(const Incoming& in) {
  if (!in.message) return false;
  const auto id = in.message->find("id");
  return id != in.message->end() && id->is_number_integer() && id->get<std::int64_t>() >= kOwnIds;
}

void Pipe::acknowledge_pieces(const std::string& session, std::int64_t context, int count) {
  Json params = {{"expression", "globalThis.__velmoth?.piecesRead?.(" + std::to_string(count) + ")"},
                 {"contextId", context}};
  Json message = {{"id", kOwnIds + acknowledged_++ % kOwnIds},
                  {"method", "Runtime.evaluate"},
                  {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  send(message);
}

bool Pipe::send(const Json& message) { return send_text(dump_json(message)); }

bool Pipe::send_text(std::string text) { return queue(std::move(text), nullptr, {}); }

bool Pipe::send_parts(std::string head, std::shared_ptr<const std::string> body, std::string tail) {
  return queue(std::move(head), std::move(body), std::move(tail));
}

bool Pipe::queue(std::string head, std::shared_ptr<const std::string> body, std::string tail) {
  if (trace_on()) trace("->", head);
  tail.push_back('\0');
  {
    std::lock_guard lock(write_mutex_);
    if (closing_ || write_failed_) return false;
    outgoing_.push_back({std::move(head), std::move(body), std::move(tail)});
  }
  write_cv_.notify_one();
  return true;
}

void Pipe::write_loop() {
  const auto write_all = [this](std::string_view rest) {
    while (!rest.empty()) {
      const ssize_t n = ::write(write_fd_, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  std::unique_lock lock(write_mutex_);
  while (true) {
    write_cv_.wait(lock, [&] { return closing_ || !outgoing_.empty(); });
    if (outgoing_.empty()) break;  // closing, and everything sent before is written
    Outgoing next = std::move(outgoing_.front());
    outgoing_.pop_front();
    lock.unlock();
    const bool written =
        write_all(next.head) && (!next.body || write_all(*next.body)) && write_all(next.tail);
    next = {};  // a large body is let go here, not on the sender's thread
    lock.lock();
    if (!written) {
      write_failed_ = true;  // the browser closed its side
      outgoing_.clear();
      break;
    }
  }
  lock.unlock();
  ::close(write_fd_);  // the browser closes itself when its pipe goes away
}

std::string Pipe::exit_text() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->ended ? shared_->how : "still running";
}

void Pipe::detach_callbacks() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->active = false;
}

void Pipe::terminate(int grace_ms) {
  if (shared_) {
    std::lock_guard lock(shared_->mutex);
    shared_->active = false;
  }
  {
    std::lock_guard lock(write_mutex_);
    closing_ = true;  // the writer writes what is queued, then closes our side
  }
  write_cv_.notify_one();
  if (pid_ > 0 && !reaped_) {
    bool ended = false;
    if (reader_.joinable()) {
      // The reader reaps the browser once it left; past the grace its process group is killed,
      // which ends the reader's wait too.
      std::unique_lock lock(shared_->mutex);
      ended = shared_->ended_cv.wait_for(lock, std::chrono::milliseconds(grace_ms),
                                         [&] { return shared_->ended; });
    }
    if (!ended) ::kill(-pid_, SIGKILL);
    if (!reader_.joinable()) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    reaped_ = true;
  }
  // Past the grace the browser's group was killed, so a write it never read has failed by now.
  if (writer_.joinable()) writer_.join();
  if (reader_.joinable()) reader_.join();
  if (read_fd_ >= 0) {
    ::close(read_fd_);
    read_fd_ = -1;
  }
}

}  // namespace velmoth::platform::cdp
