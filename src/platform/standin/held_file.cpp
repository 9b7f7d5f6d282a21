/*
 * Creates owner-only folders and files, and reads and runs a file through one held descriptor. A
 * HeldFile keeps the same file from open until destruction, so read_all and start act on that file
 * even if the path later names another. The writer closes its descriptor before it reports
 * success, which matters because Linux refuses to execute a file that is open for writing.
 */
#include "platform/held_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths.hpp"

extern char** environ;

namespace velmoth::platform {
namespace {

// Takes the error as a value because later calls may overwrite errno. Codes not listed, such as
// ENOSPC, stay Other.
FileError error_of(int err, std::string_view path) {
  FileErrorKind kind = FileErrorKind::Other;
  if (err == ENOENT || err == ENOTDIR) kind = FileErrorKind::NotFound;
  if (err == EEXIST) kind = FileErrorKind::AlreadyExists;
  if (err == EACCES || err == EPERM) kind = FileErrorKind::AccessDenied;
  if (err == ELOOP || err == EISDIR) kind = FileErrorKind::NotAFile;
  return FileError{kind, std::string(std::strerror(err)) + ": " + std::string(path)};
}

}  // namespace

// Makes one level only; an existing folder is an AlreadyExists error, not a success.
FileResult<void> create_private_folder(std::string_view path) {
  const std::string host = to_host_path(path);
  if (::mkdir(host.c_str(), 0700) != 0) return std::unexpected(error_of(errno, path));
  return {};
}

FileResult<void> write_private_new_file(std::string_view path, std::string_view bytes) {
  const std::string host = to_host_path(path);
  // O_EXCL refuses any existing name, a symbolic link included, so nothing is overwritten.
  const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return std::unexpected(error_of(errno, path));
  std::size_t done = 0;
  // A write may be partial: if 5 of 12 bytes go out, the next round sends the remaining 7.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so EIO stands in for it.
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(error_of(err, path));
    }
    done += static_cast<std::size_t>(n);
  }
  // The mode asked for may have been narrowed by the umask; the owner must be able to run it.
  if (::fchmod(fd, 0700) != 0 || ::close(fd) != 0) return std::unexpected(error_of(errno, path));
  return {};
}

FileResult<HeldFile> HeldFile::open(std::string_view path) {
  const std::string host = to_host_path(path);
  const int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(error_of(errno, path));
  struct stat st {};
  // The check is made on the open descriptor, so it describes the very file that will be held.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(FileError{FileErrorKind::NotAFile, "not a file: " + std::string(path)});
  }
  return HeldFile(fd, std::string(path));
}

HeldFile::~HeldFile() {
  if (fd_ >= 0) ::close(fd_);
}

FileResult<std::string> HeldFile::read_all() const {
  std::string out;
  char buffer[1 << 16];
  off_t at = 0;
  for (;;) {
    // An explicit offset leaves the descriptor's own position alone, so each call reads from the
    // beginning.
    const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(error_of(errno, path_));
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

std::expected<void, std::string> HeldFile::start(const std::vector<std::string>& args) const {
  std::vector<std::string> owned{path_};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once owned is complete, since growing it could move the strings.
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  int report[2];
  // The pipe tells the parent how exec went: success closes the child's write end and the parent
  // reads end of file, while failure sends the errno.
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(std::string(std::strerror(err)));
  }
  if (child == 0) {
    // A script's interpreter reads it through /dev/fd/N: the descriptor stays open across exec.
    ::fcntl(fd_, F_SETFD, 0);
    ::setsid();
    ::syscall(SYS_execveat, fd_, "", argv.data(), environ, AT_EMPTY_PATH);
    const int err = errno;
    (void)!::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(report[1]);
  int err = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  // A full int means exec failed, so the exiting child is reaped here. Success means only that the
  // program started.
  if (n == static_cast<ssize_t>(sizeof err)) {
    ::waitpid(child, nullptr, 0);
    return std::unexpected(std::string(std::strerror(err)));
  }
  return {};
}

}  // namespace velmoth::platform
