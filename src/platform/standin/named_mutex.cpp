#include "platform/named_mutex.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <thread>
#include <utility>

#include "platform/standin/internal.hpp"
#include "platform/standin/machine.hpp"

// A named mutex is a lock file <run folder>/mutex/<name>.lock held with flock. The kernel
// drops a flock when its holder ends, however it ends; the holder's pid, written into the file
// while it owns the mutex and cleared on release, tells a clean release from an abandoned one.

namespace velmoth::platform {
namespace {

std::string lock_file_name(std::string_view name) {
  for (std::string_view prefix : {"Local\\", "Global\\"}) {
    if (name.starts_with(prefix)) {
      name.remove_prefix(prefix.size());
      break;
    }
  }
  return standin::file_name_escape(name) + ".lock";
}

}  // namespace

std::expected<NamedMutex, std::string> NamedMutex::open(std::string_view name) {
  const std::string folder = run_folder() + "/mutex";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string path = folder + "/" + lock_file_name(name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return std::unexpected("cannot open mutex " + std::string(name) + ": " + standin::errno_text(errno));
  return NamedMutex(fd);
}

// The handle holds the lock file's descriptor.
NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : handle_(std::exchange(other.handle_, kINVALID_HANDLE_VALUE)),
      owned_(std::exchange(other.owned_, false)) {}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    this->~NamedMutex();
    handle_ = std::exchange(other.handle_, kINVALID_HANDLE_VALUE);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

NamedMutex::~NamedMutex() {
  if (owned_) release();
  if (handle_ != kINVALID_HANDLE_VALUE) ::close(static_cast<int>(handle_));
  handle_ = kINVALID_HANDLE_VALUE;
}

MutexWait NamedMutex::wait(std::chrono::milliseconds timeout) {
  if (handle_ == kINVALID_HANDLE_VALUE) return MutexWait::Failed;
  if (owned_) return MutexWait::Acquired;
  const int fd = static_cast<int>(handle_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return MutexWait::Failed;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return MutexWait::TimedOut;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(2)));
  }
  char buf[32];
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  const bool abandoned = n > 0;  // an owner's pid is still written: it never released
  const std::string mark = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, mark.data(), mark.size(), 0) != static_cast<ssize_t>(mark.size())) {
    ::flock(fd, LOCK_UN);
    return MutexWait::Failed;
  }
  owned_ = true;
  return abandoned ? MutexWait::Abandoned : MutexWait::Acquired;
}

bool NamedMutex::release() {
  if (!owned_ || handle_ == kINVALID_HANDLE_VALUE) return false;
  const int fd = static_cast<int>(handle_);
  [[maybe_unused]] const int cleared = ::ftruncate(fd, 0);
  ::flock(fd, LOCK_UN);
  owned_ = false;
  return true;
}

}  // namespace velmoth::platform
