#include "platform/standin/machine_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "platform/standin/internal.hpp"
#include "platform/standin/machine_file_control.hpp"

namespace velmoth::platform::standin {
namespace {

constexpr std::chrono::milliseconds kDefaultLockWait{10'000};

struct Fault {
  std::string path, step;
  int error = 0;
};

std::mutex g_mutex;
std::chrono::milliseconds g_lock_wait = kDefaultLockWait;
std::vector<Fault> g_faults;

// The injected error for this step of a write of `path`, taken once; 0 for none.
int injected(const std::string& path, std::string_view step) {
  std::lock_guard lock(g_mutex);
  for (auto it = g_faults.begin(); it != g_faults.end(); ++it)
    if (it->path == path && it->step == step) {
      const int error = it->error;
      g_faults.erase(it);
      return error;
    }
  return 0;
}

std::unexpected<MachineFileError> failure(const std::string& path, std::string step, int error) {
  return std::unexpected(MachineFileError{path, std::move(step), error});
}

std::string parent_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void make_parent(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(parent_of(path), ec);  // a failure shows at the open
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

std::string MachineFileError::text() const {
  std::string out = step + " " + path + ": ";
  // The one reader answers ENXIO for whatever is not a regular file (a pipe, a device).
  out += error == ENXIO ? "not a regular file"
         : error != 0   ? std::strerror(error)
                        : "another process holds it";
  return out;
}

std::chrono::milliseconds machine_lock_wait() {
  std::lock_guard lock(g_mutex);
  return g_lock_wait;
}

std::expected<MachineFileLock, MachineFileError> MachineFileLock::take(const std::string& lock_path,
                                                                       Mode mode) {
  make_parent(lock_path);
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return failure(lock_path, "lock", errno);
  MachineFileLock held(fd);
  const int op = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  // flock has no time-out: ask without blocking, and again a little later while the wait
  // lasts, so that a process that hangs while holding the file cannot hang every other one.
  const auto deadline = std::chrono::steady_clock::now() + machine_lock_wait();
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (::flock(fd, op) == 0) return held;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return failure(lock_path, "lock", errno);
    if (std::chrono::steady_clock::now() >= deadline) return failure(lock_path, "lock", 0);
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
  }
}

MachineFileLock::MachineFileLock(MachineFileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

MachineFileLock& MachineFileLock::operator=(MachineFileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

MachineFileLock::~MachineFileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the flock
}

std::expected<void, MachineFileError> write_machine_file(const std::string& path, std::string_view bytes) {
  make_parent(path);
  const std::string tmp = path + ".tmp";
  // A stale temporary file, or a link planted in its place, is removed (the link, never what it
  // leads to), and the new one is made where nothing is: nothing is written outside the folder.
  (void)::unlink(tmp.c_str());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failure(tmp, "write", errno);
  auto drop = [&](std::string step, int error) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return failure(tmp, std::move(step), error);
  };
  if (const int e = injected(path, "write")) return drop("write", e);
  if (!write_all(fd, bytes)) return drop("write", errno != 0 ? errno : EIO);
  if (const int e = injected(path, "flush")) return drop("flush", e);
  if (::fsync(fd) != 0) return drop("flush", errno);
  ::close(fd);
  int e = injected(path, "rename");
  if (e == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) e = errno;
  if (e != 0) {
    ::unlink(tmp.c_str());
    return failure(path, "rename", e);
  }
  // The rename itself lasts only once the folder is flushed too.
  if (const int dir = ::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::expected<std::optional<std::string>, MachineFileError> read_machine_file(const std::string& path,
                                                                              std::size_t max_bytes) {
  auto bytes = read_host_file(path, max_bytes, false);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  if (bytes.error() == ENOENT) return std::optional<std::string>();
  // A link in the file's place is not followed: it is moved aside like a damaged file (the
  // link itself, never what it leads to), and the file starts afresh beside it.
  if (bytes.error() == ELOOP && set_aside_damaged(path, "a link in the file's place"))
    return std::optional<std::string>();
  return failure(path, "read", bytes.error());
}

std::optional<std::string> set_aside_damaged(const std::string& path, std::string_view why) {
  std::string aside = path + ".bad";
  for (int n = 1; exists(aside); ++n) {
    if (n > 999) {
      log_line("machine folder: " + path + " is damaged (" + std::string(why) +
               "), and no free name to keep it under: left in place");
      return std::nullopt;
    }
    aside = path + ".bad." + std::to_string(n);
  }
  // RENAME_NOREPLACE: a copy another process set aside a moment ago is never replaced.
  if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    if (error == EEXIST) return set_aside_damaged(path, why);
    if (error == ENOENT) return std::nullopt;  // another process set it aside first, and said so
    log_line("machine folder: " + path + " is damaged (" + std::string(why) +
             "), and could not be kept aside (" + std::strerror(error) + "): left in place");
    return std::nullopt;
  }
  log_line("machine folder: " + path + " is damaged (" + std::string(why) + "), kept as " + aside);
  return aside;
}

void set_machine_lock_wait(std::chrono::milliseconds wait) {
  std::lock_guard lock(g_mutex);
  g_lock_wait = wait;
}

void fail_next_machine_write(std::string path, std::string step, int error) {
  std::lock_guard lock(g_mutex);
  g_faults.push_back({std::move(path), std::move(step), error});
}

void clear_machine_file_faults() {
  std::lock_guard lock(g_mutex);
  g_faults.clear();
  g_lock_wait = kDefaultLockWait;
}

}  // namespace velmoth::platform::standin
