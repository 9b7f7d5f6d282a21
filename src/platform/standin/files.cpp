/*
 * Carries out the program's file operations on a POSIX host and reports failures in Windows-like
 * kinds. A typical call asks the injected faults first, turns the path into its host form, makes
 * the system call and maps errno to a FileErrorKind. Two mutex-guarded registries, one of faults
 * that make calls fail and one of holds that make them block, are filled by the control functions
 * near the end; atomic counts let calls skip the locks while the registries are empty. FileWriter
 * and the alternate data streams build on the same helpers.
 */
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "base/text.hpp"
#include "platform/file_writer.hpp"
#include "platform/paths.hpp"
#include "platform/standin/file_streams_control.hpp"
#include "platform/standin/files_control.hpp"
#include "platform/standin/internal.hpp"

namespace velmoth::platform {
using namespace standin;  // the injected faults (files_control.hpp)

namespace {

// ---- held operations ----

struct Hold {
  std::string key;  // ASCII lower-case, "\\" separators
  bool subtree;     // folder reads: the folder and every path under it; else the path alone
};

// Ids here and in FaultRegistry are numbered separately, both from 1, so a hold's id belongs to
// release_hold and a fault's id to remove_file_fault.
struct Holds {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<FaultId, Hold> holds;
  // Threads blocked in wait_while_held at this moment, for both sorts of hold together;
  // wait_for_held watches it.
  std::size_t waiting = 0;
  FaultId next_id = 1;
  std::atomic<std::size_t> count{0};
};

Holds& holds() {
  static Holds h;
  return h;
}

// Brings spellings of one path to one key: "C:/Data/" becomes "c:\data". The size check keeps a
// lone separator from shrinking to nothing.
std::string hold_key(std::string_view path) {
  std::string out = ascii_lower(path);
  for (char& c : out)
    if (c == '/') c = '\\';
  while (out.size() > 1 && out.back() == '\\') out.pop_back();
  return out;
}

// Blocks while a hold of that sort covers the path.
void wait_while_held(std::string_view path, bool subtree) {
  Holds& h = holds();
  // With no holds in place the call costs one atomic load and no lock.
  if (h.count.load(std::memory_order_acquire) == 0) return;
  const std::string key = hold_key(path);
  std::unique_lock lock(h.mutex);
  const auto covered = [&] {
    for (const auto& [id, hold] : h.holds) {
      if (hold.subtree != subtree) continue;
      // The character after the prefix must be a separator, so a hold on "c:\data" covers
      // "c:\data\x" but not "c:\database".
      if (key == hold.key || (subtree && key.size() > hold.key.size() && key.starts_with(hold.key) &&
                              key[hold.key.size()] == '\\'))
        return true;
    }
    return false;
  };
  if (!covered()) return;
  ++h.waiting;
  // Tells wait_for_held that one more thread is blocked; the same condition variable later carries
  // the release.
  h.changed.notify_all();
  // Looks through all holds again at each wake-up, since another hold may still cover the path
  // after one is released.
  h.changed.wait(lock, [&] { return !covered(); });
  --h.waiting;
}

FaultId add_hold(std::string_view path, bool subtree) {
  Holds& h = holds();
  std::lock_guard lock(h.mutex);
  const FaultId id = h.next_id++;
  h.holds[id] = Hold{hold_key(path), subtree};
  h.count.store(h.holds.size(), std::memory_order_release);
  return id;
}

// ---- injected faults ----

struct ActiveFault {
  FaultId id;
  FileFault fault;
  // Unset for a fault without a time limit.
  std::optional<std::chrono::steady_clock::time_point> until;
};

struct FaultRegistry {
  std::mutex mutex;
  std::vector<ActiveFault> faults;
  std::atomic<std::size_t> count{0};  // lets every file call skip the lock when there are none
  FaultId next_id = 1;
};

FaultRegistry& registry() {
  static FaultRegistry r;
  return r;
}

// Returns the error of the first fault, in order of injection, that matches both the operation and
// the path, and uses up one of its times. Callers ask before the real operation, so a hit leaves
// that step undone.
std::optional<FileError> injected(unsigned op, std::string_view path) {
  auto& r = registry();
  if (r.count.load(std::memory_order_acquire) == 0) return std::nullopt;
  std::lock_guard lock(r.mutex);
  const auto now = std::chrono::steady_clock::now();
  // Expired faults leave here, when a call looks, as no timer removes them. The count is stored
  // again so that later calls can skip the lock.
  std::erase_if(r.faults, [&](const ActiveFault& f) { return f.until && now >= *f.until; });
  r.count.store(r.faults.size(), std::memory_order_release);
  for (auto it = r.faults.begin(); it != r.faults.end(); ++it) {
    if (!(it->fault.ops & op) || !same_path(it->fault.path, path)) continue;
    // Built before the erase below, which invalidates the iterator.
    FileError err{it->fault.kind, std::string(to_string(it->fault.kind)) + ": " + std::string(path)};
    // Only a positive count runs down: times = 1 fails one call and is then erased, while -1 goes
    // on until the fault expires or is removed.
    if (it->fault.times > 0 && --it->fault.times == 0) {
      r.faults.erase(it);
      r.count.store(r.faults.size(), std::memory_order_release);
    }
    return err;
  }
  return std::nullopt;
}

// ---- host errors ----

FileErrorKind kind_of(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return FileErrorKind::NotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ENOTEMPTY: return FileErrorKind::AccessDenied;
    case EEXIST: return FileErrorKind::AlreadyExists;
    case EBUSY:
    case ETXTBSY: return FileErrorKind::SharingViolation;
    case ELOOP:
    case ENXIO: return FileErrorKind::NotAFile;
    default: return FileErrorKind::Other;
  }
}

FileError host_error(int err, std::string_view path) {
  return FileError{kind_of(err), standin::errno_text(err) + ": " + std::string(path)};
}

// An open host file, closed on scope exit.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

FileResult<void> write_all(int fd, std::string_view bytes, std::string_view path) {
  while (!bytes.empty()) {
    // write may take fewer bytes than offered, so the loop goes on with the rest; a signal before
    // any byte was written just repeats the call.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(host_error(errno, path));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

FileResult<void> close_checked(Fd& fd, std::string_view path) {
  // Releases first, so the destructor does not close the number again even when close fails. EINTR
  // counts as success because Linux has freed the descriptor by then. Other errors matter, since a
  // file system may report a failed write only at close.
  if (::close(fd.release()) != 0 && errno != EINTR) return std::unexpected(host_error(errno, path));
  return {};
}

// The error of a read that found something other than a regular file of its kind.
FileError read_error(int err, std::string_view path) {
  switch (err) {
    case ELOOP:
      return {FileErrorKind::NotAFile, "a link in the file's place, not followed: " + std::string(path)};
    case EISDIR: return {FileErrorKind::NotAFile, "a folder in the file's place: " + std::string(path)};
    case ENXIO:
      return {FileErrorKind::NotAFile,
              "not a regular file (a pipe, a device or a socket): " + std::string(path)};
    default: return host_error(err, path);
  }
}

// Opens for writing without following a link at the path and without waiting on a pipe, and
// refuses what is not a regular file once open (a device, a pipe with a reader).
FileResult<int> open_for_writing(std::string_view path, int flags) {
  const std::string host = to_host_path(path);
  // O_NOFOLLOW makes a link at the path fail with ELOOP, and O_NONBLOCK makes a pipe without a
  // reader fail with ENXIO instead of blocking. The mode 0666 is narrowed by the process umask.
  Fd fd{::open(host.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | flags, 0666)};
  if (fd.fd < 0) return std::unexpected(read_error(errno, path));
  struct stat st {};
  // Checked on the open descriptor rather than on the path, so the answer concerns the very file
  // that will be written even if the path changes meanwhile.
  if (::fstat(fd.fd, &st) != 0) return std::unexpected(host_error(errno, path));
  if (!S_ISREG(st.st_mode)) return std::unexpected(read_error(S_ISDIR(st.st_mode) ? EISDIR : ENXIO, path));
  return fd.release();
}

}  // namespace

std::string_view to_string(FileErrorKind kind) {
  switch (kind) {
    case FileErrorKind::NotFound: return "not found";
    case FileErrorKind::InvalidData: return "invalid data";
    case FileErrorKind::NotAFile: return "not a file";
    case FileErrorKind::TooLarge: return "too large";
    case FileErrorKind::SharingViolation: return "sharing violation";
    case FileErrorKind::AccessDenied: return "access denied";
    case FileErrorKind::AlreadyExists: return "already exists";
    // Shares the text "error" with any value outside the enumeration.
    case FileErrorKind::Other: break;
  }
  return "error";
}

bool is_damage(FileErrorKind kind) {
  return kind == FileErrorKind::InvalidData || kind == FileErrorKind::NotAFile ||
         kind == FileErrorKind::TooLarge;
}

FileResult<std::string> read_file(std::string_view path, std::size_t max_bytes, Links links) {
  if (auto f = injected(kFileOpRead, path)) return std::unexpected(*f);
  auto bytes = standin::read_host_file(to_host_path(path), max_bytes, links == Links::Follow);
  if (!bytes) return std::unexpected(read_error(bytes.error(), path));
  // read_host_file reads at most one byte beyond the limit. With max_bytes = 10, a file of 25
  // bytes comes back as 11 and is refused, while one of exactly 10 passes.
  if (bytes->size() > max_bytes)
    return std::unexpected(FileError{FileErrorKind::TooLarge, "larger than " + std::to_string(max_bytes) +
                                                                  " bytes: " + std::string(path)});
  return std::move(*bytes);
}

// Reads up to max_bytes from offset and also reports the size of the whole file. An offset at or
// past the end is no error: it gives empty bytes along with the size.
FileResult<FilePart> read_file_part(std::string_view path, std::uint64_t offset, std::size_t max_bytes,
                                    Links links) {
  if (auto f = injected(kFileOpRead, path)) return std::unexpected(*f);
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::Follow ? 0 : O_NOFOLLOW);
  Fd fd{::open(to_host_path(path).c_str(), flags)};
  if (fd.fd < 0) return std::unexpected(read_error(errno, path));
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) return std::unexpected(host_error(errno, path));
  if (!S_ISREG(st.st_mode)) return std::unexpected(read_error(S_ISDIR(st.st_mode) ? EISDIR : ENXIO, path));
  FilePart part;
  part.size = static_cast<std::uint64_t>(st.st_size);
  if (offset >= part.size) return part;
  // For a file of 100 bytes, offset 90 and max_bytes 64 this gives 10. The subtraction cannot wrap
  // because offset is below the size here.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, part.size - offset));
  part.bytes.resize(want);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd.fd, part.bytes.data() + got, want - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(read_error(errno, path));
    }
    // The file may have shrunk since fstat; the buffer is then cut to what was really read.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  part.bytes.resize(got);
  return part;
}

// Validates the whole content after reading it. Errors of read_file pass through unchanged, and
// only content that is not UTF-8 becomes InvalidData.
FileResult<std::string> read_text_file(std::string_view path, std::size_t max_bytes, Links links) {
  auto bytes = read_file(path, max_bytes, links);
  if (bytes && !is_valid_utf8(*bytes))
    return std::unexpected(
        FileError{FileErrorKind::InvalidData, "stream did not contain valid UTF-8: " + std::string(path)});
  return bytes;
}

namespace {

// The last part of write_file and write_new_file. The write fault is asked only after the open, so
// an injected one leaves an empty file behind, as a failure after creation would. Success is
// reported only after fsync and close have both succeeded.
FileResult<void> write_opened(Fd& fd, std::string_view path, std::string_view bytes) {
  if (auto f = injected(kFileOpWrite, path)) return std::unexpected(*f);
  if (auto w = write_all(fd.fd, bytes, path); !w) return w;
  while (::fsync(fd.fd) != 0) {
    if (errno != EINTR) return std::unexpected(host_error(errno, path));
  }
  return close_checked(fd, path);
}

}  // namespace

FileResult<void> write_file(std::string_view path, std::string_view bytes) {
  if (auto f = injected(kFileOpCreate, path)) return std::unexpected(*f);
  // O_TRUNC drops the old content at the open, so a later error leaves the file empty or partly
  // written. An existing file keeps its permissions.
  auto opened = open_for_writing(path, O_CREAT | O_TRUNC);
  if (!opened) return std::unexpected(opened.error());
  Fd fd{*opened};
  return write_opened(fd, path, bytes);
}

FileResult<void> write_new_file(std::string_view path, std::string_view bytes) {
  if (auto f = injected(kFileOpCreate, path)) return std::unexpected(*f);
  // O_EXCL makes the existence check and the creation one step; anything already at the path, even
  // a dangling link, gives AlreadyExists.
  auto opened = open_for_writing(path, O_CREAT | O_EXCL);
  if (!opened) return std::unexpected(opened.error());
  Fd fd{*opened};
  return write_opened(fd, path, bytes);
}

FileResult<void> append_file(std::string_view path, std::string_view bytes) {
  if (auto f = injected(kFileOpCreate, path)) return std::unexpected(*f);
  // O_APPEND moves to the end at each write, so bytes another writer added meanwhile are not
  // overwritten. There is no fsync here, unlike in write_file.
  auto opened = open_for_writing(path, O_CREAT | O_APPEND);
  if (!opened) return std::unexpected(opened.error());
  Fd fd{*opened};
  if (auto f = injected(kFileOpWrite, path)) return std::unexpected(*f);
  if (auto w = write_all(fd.fd, bytes, path); !w) return w;
  return close_checked(fd, path);
}

FileResult<void> create_new_file(std::string_view path) {
  if (auto f = injected(kFileOpCreate, path)) return std::unexpected(*f);
  auto opened = open_for_writing(path, O_CREAT | O_EXCL);
  if (!opened) return std::unexpected(opened.error());
  Fd fd{*opened};
  return close_checked(fd, path);
}

// rename puts the new file in place in one step, so a reader of the target sees either the old
// file or the new one. The faults are asked before the hold, so a fault injected while the call is
// held does not affect it.
FileResult<void> move_file_replace(std::string_view from, std::string_view to) {
  if (auto f = injected(kFileOpRenameFrom, from)) return std::unexpected(*f);
  if (auto f = injected(kFileOpRenameOnto, to)) return std::unexpected(*f);
  wait_while_held(to, false);
  const std::string host_from = to_host_path(from), host_to = to_host_path(to);
  if (::rename(host_from.c_str(), host_to.c_str()) != 0) {
    // Saved at once, because building the message strings could change errno.
    const int err = errno;
    if (err == EXDEV)  // MoveFileEx without MOVEFILE_COPY_ALLOWED
      return std::unexpected(FileError{FileErrorKind::Other,
                                       "cannot move the file to a different disk drive: " + std::string(to)});
    return std::unexpected(host_error(err, err == ENOENT ? from : to));
  }
  return {};
}

FileResult<void> move_file(std::string_view from, std::string_view to) {
  if (auto f = injected(kFileOpRenameFrom, from)) return std::unexpected(*f);
  if (auto f = injected(kFileOpRenameOnto, to)) return std::unexpected(*f);
  const std::string host_from = to_host_path(from), host_to = to_host_path(to);
  // RENAME_NOREPLACE has the kernel refuse an existing target with EEXIST in the same step; a
  // separate check beforehand would leave a gap in which the target could appear.
  if (::renameat2(AT_FDCWD, host_from.c_str(), AT_FDCWD, host_to.c_str(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    if (err == EXDEV)
      return std::unexpected(FileError{FileErrorKind::Other,
                                       "cannot move the file to a different disk drive: " + std::string(to)});
    return std::unexpected(host_error(err, err == ENOENT ? from : to));
  }
  return {};
}

FileResult<void> delete_file(std::string_view path) {
  if (auto f = injected(kFileOpDelete, path)) return std::unexpected(*f);
  const std::string host = to_host_path(path);
  // Removes a link itself, not its target. On a folder Linux answers EISDIR, which becomes
  // AccessDenied.
  if (::unlink(host.c_str()) != 0) return std::unexpected(host_error(errno, path));
  return {};
}

// Asks three faults in the order a real copy meets them: reading the source, creating the target,
// then writing it. A failure after the target was opened leaves it there, empty or in part.
FileResult<void> copy_file(std::string_view from, std::string_view to, bool fail_if_exists) {
  if (auto f = injected(kFileOpRead, from)) return std::unexpected(*f);
  if (auto f = injected(kFileOpCreate, to)) return std::unexpected(*f);
  const std::string host_from = to_host_path(from), host_to = to_host_path(to);
  // The source may be a link (a copy follows it), but only a regular file is read.
  Fd in{::open(host_from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (in.fd < 0) return std::unexpected(host_error(errno, from));
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return std::unexpected(host_error(errno, from));
  if (!S_ISREG(st.st_mode)) return std::unexpected(read_error(S_ISDIR(st.st_mode) ? EISDIR : ENXIO, from));
  // The source is opened and checked first, so a missing or unsuitable source leaves an existing
  // target untouched.
  auto opened = open_for_writing(to, O_CREAT | (fail_if_exists ? O_EXCL : O_TRUNC));
  if (!opened) return std::unexpected(opened.error());
  Fd out{*opened};
  if (auto f = injected(kFileOpWrite, to)) return std::unexpected(*f);
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(host_error(errno, from));
    }
    if (n == 0) break;
    if (auto w = write_all(out.fd, std::string_view(buf, static_cast<std::size_t>(n)), to); !w) return w;
  }
  return close_checked(out, to);
}

FileResult<void> create_directories(std::string_view path) {
  const std::string host = to_host_path(path);
  std::error_code ec;
  // An empty host path stands for the current folder. Folders that already exist are no error.
  std::filesystem::create_directories(host.empty() ? "." : host, ec);
  if (ec) return std::unexpected(host_error(ec.value(), path));
  return {};
}

FileResult<void> remove_tree(std::string_view path) {
  const std::string host = to_host_path(path);
  struct stat st {};
  // lstat looks at the path itself, so a link to a folder is refused as not a folder instead of
  // having its target emptied.
  if (::lstat(host.c_str(), &st) != 0) return std::unexpected(host_error(errno, path));
  if (!S_ISDIR(st.st_mode))
    return std::unexpected(FileError{FileErrorKind::Other, "not a folder: " + std::string(path)});
  std::error_code ec;
  std::filesystem::remove_all(host, ec);
  if (ec) return std::unexpected(host_error(ec.value(), path));
  return {};
}

FileResult<std::vector<FolderEntry>> list_folder(std::string_view path) {
  wait_while_held(path, true);
  const std::string host = to_host_path(path);
  DIR* dir = ::opendir(host.c_str());
  if (!dir) return std::unexpected(host_error(errno, path));
  std::vector<FolderEntry> out;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool folder = e->d_type == DT_DIR;
    bool link = e->d_type == DT_LNK;
    // A link counts as a folder when its target is one, which only stat can tell. Some file
    // systems give no type at all (DT_UNKNOWN), and then lstat must also find out whether the
    // entry is a link. A dangling link ends as link without folder.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      const std::string child = host + "/" + std::string(name);
      struct stat st {};
      folder = ::stat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      if (e->d_type == DT_UNKNOWN) link = ::lstat(child.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    out.push_back({std::string(name), folder, link});
  }
  ::closedir(dir);
  // NTFS hands names out in its upper-cased order; a stable order also keeps callers repeatable.
  std::ranges::sort(out, [](const FolderEntry& a, const FolderEntry& b) {
    auto upper = [](std::string_view t) {
      std::string u(t);
      for (char& c : u) c = ascii_upper(c);
      return u;
    };
    // Names equal but for case are ordered by their raw bytes, so "A.txt" comes before "a.txt" and
    // the order never depends on readdir.
    const std::string ka = upper(a.name), kb = upper(b.name);
    return ka != kb ? ka < kb : a.name < b.name;
  });
  return out;
}

// Follows links, so a dangling one is NotFound. The time is in milliseconds since 1970: 5 s and
// 250,000,000 ns give 5250. An earlier time gives none, as the value is unsigned.
FileResult<FileInfo> file_info(std::string_view path) {
  wait_while_held(path, true);
  const std::string host = to_host_path(path);
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return std::unexpected(host_error(errno, path));
  const bool folder = S_ISDIR(st.st_mode);
  std::optional<std::uint64_t> written;
  if (st.st_mtim.tv_sec >= 0)
    written = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
              static_cast<std::uint64_t>(st.st_mtim.tv_nsec / 1'000'000);
  return FileInfo{folder, folder ? 0 : static_cast<std::uint64_t>(st.st_size), written};
}

// False for every failure of file_info, a denied folder on the way included, so false does not
// prove that the name is free. It also blocks while a folder hold covers the path.
bool path_exists(std::string_view path) { return file_info(path).has_value(); }

// Tells about the moment of the call only: lease and descriptor are both given up before it
// returns.
FileResult<void> probe_open_unshared(std::string_view path) {
  if (auto fault = injected(kFileOpRead, path)) return std::unexpected(*fault);
  const std::string host = to_host_path(path);
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(host_error(errno, path));
  // A write lease is granted only while no other descriptor has the file open: the host's nearest
  // thing to a share mode of 0. Where leases are not available (another owner, leases switched
  // off) nothing more can be known, and the open counts.
  FileResult<void> result;
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
  } else if (errno == EAGAIN || errno == EBUSY) {
    result = std::unexpected(
        FileError{FileErrorKind::SharingViolation, "sharing violation: " + std::string(path)});
  }
  ::close(fd);
  return result;
}

bool is_folder(std::string_view path) {
  auto info = file_info(path);
  return info && info->is_folder;
}

namespace standin {

// Reads a regular file whole, or up to one byte beyond max_bytes so that the caller can notice a
// larger one. Errors are plain errno values, with EISDIR and ENXIO chosen here for things that are
// not regular files.
std::expected<std::string, int> read_host_file(const std::string& host_path, std::size_t max_bytes,
                                               bool follow_links) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
  Fd fd{::open(host_path.c_str(), flags)};
  if (fd.fd < 0) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(S_ISDIR(st.st_mode) ? EISDIR : ENXIO);
  // Adding one to SIZE_MAX would wrap to 0 and read nothing.
  const std::size_t limit = max_bytes == SIZE_MAX ? max_bytes : max_bytes + 1;
  std::string out;
  // Only a hint for the allocation: the loop reads until end of file, so a file that reports size
  // 0 or grows meanwhile is still read up to the limit.
  if (st.st_size > 0) out.reserve(std::min(static_cast<std::size_t>(st.st_size), limit));
  char buf[65536];
  while (out.size() < limit) {
    const ssize_t n = ::read(fd.fd, buf, std::min(sizeof buf, limit - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Writes a neighbour file and renames it over the target, so the target keeps its old content
// until the new one is complete. On an error the neighbour is removed.
std::expected<void, int> write_host_file(const std::string& host_path, std::string_view bytes) {
  const std::string tmp = host_path + ".tmp";
  (void)::unlink(tmp.c_str());  // a stale one, or a link planted there: the link goes, not its target
  // O_EXCL insists on creating the file anew after the unlink, and mode 0600 keeps it to the
  // owner; the rename carries that mode to the target.
  Fd fd{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (fd.fd < 0) return std::unexpected(errno);
  int err = 0;
  for (std::string_view rest = bytes; !rest.empty() && err == 0;) {
    const ssize_t n = ::write(fd.fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing is turned into EIO, otherwise the loop would never end.
    if (n <= 0)
      err = n < 0 ? errno : EIO;
    else
      rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // An earlier write error is kept in preference to one from close, and the rename below runs only
  // when both went well.
  if (::close(fd.release()) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), host_path.c_str()) != 0) err = errno;
  if (err != 0) {
    (void)::unlink(tmp.c_str());
    return std::unexpected(err);
  }
  return {};
}

}  // namespace standin

// ---- test control ----

namespace standin {

FaultId inject_file_fault(FileFault fault) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  ActiveFault active{r.next_id++, std::move(fault), std::nullopt};
  // A duration of zero means no expiry; the clock starts at injection, not at the first hit.
  if (active.fault.lasts.count() > 0) active.until = std::chrono::steady_clock::now() + active.fault.lasts;
  r.faults.push_back(std::move(active));
  r.count.store(r.faults.size(), std::memory_order_release);
  return r.faults.back().id;
}

// An id that has already expired or been used up is simply not found.
void remove_file_fault(FaultId id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.faults, [&](const ActiveFault& f) { return f.id == id; });
  r.count.store(r.faults.size(), std::memory_order_release);
}

void clear_file_faults() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.faults.clear();
  r.count.store(0, std::memory_order_release);
}

FaultId hold_open_without_sharing(std::string path, std::chrono::milliseconds lasts) {
  return inject_file_fault({std::move(path), kFileOpAll, FileErrorKind::SharingViolation, -1, lasts});
}

FaultId deny_access(std::string path) {
  return inject_file_fault({std::move(path), kFileOpAll, FileErrorKind::AccessDenied, -1, {}});
}

// Blocks list_folder and file_info, and with it path_exists and is_folder, for the folder and
// everything below it.
FaultId hold_folder_reads(std::string folder) { return add_hold(folder, true); }

// Blocks move_file_replace when its target is exactly this path, before the rename takes place.
FaultId hold_renames_onto(std::string path) { return add_hold(path, false); }

void release_hold(FaultId id) {
  Holds& h = holds();
  {
    std::lock_guard lock(h.mutex);
    h.holds.erase(id);
    h.count.store(h.holds.size(), std::memory_order_release);
  }
  // All waiters are woken, as each must check for itself whether a remaining hold covers its path.
  h.changed.notify_all();
}

// Lets a test be sure that count threads are really blocked before it goes on. False means the
// timeout passed first.
bool wait_for_held(std::size_t count, std::chrono::milliseconds timeout) {
  Holds& h = holds();
  std::unique_lock lock(h.mutex);
  return h.changed.wait_for(lock, timeout, [&] { return h.waiting >= count; });
}

// One hit uses the fault up, so a second attempt at the same rename reaches the host.
FaultId fail_next_rename_onto(std::string path, FileErrorKind kind) {
  return inject_file_fault({std::move(path), kFileOpRenameOnto, kind, 1, {}});
}

}  // namespace standin

}  // namespace velmoth::platform

// ---- a file open for writing ----

namespace velmoth::platform {

FileResult<FileWriter> FileWriter::create_new(std::string_view path) {
  if (auto f = injected(kFileOpCreate, path)) return std::unexpected(*f);
  auto opened = open_for_writing(path, O_CREAT | O_EXCL);
  if (!opened) return std::unexpected(opened.error());
  // Writes wait for the disk like WriteFile does.
  const int flags = ::fcntl(*opened, F_GETFL);
  // The flag was needed only so that the open would not wait on a pipe.
  if (flags >= 0) ::fcntl(*opened, F_SETFL, flags & ~O_NONBLOCK);
  return FileWriter(*opened, std::string(path));
}

// The source is left with -1, so its destructor closes nothing and its write reports a closed
// file.
FileWriter::FileWriter(FileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    // Closes the file held so far, which would otherwise leak. The self check matters because this
    // would close the very file being assigned.
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

FileWriter::~FileWriter() { close(); }

// Hands the bytes to the host without syncing; flush does that. After an error part of the bytes
// may already be in the file.
FileResult<void> FileWriter::write(std::string_view bytes) {
  if (fd_ < 0) return std::unexpected(FileError{FileErrorKind::Other, "the file is closed: " + path_});
  if (auto f = injected(kFileOpWrite, path_)) return std::unexpected(*f);
  return write_all(fd_, bytes, path_);
}

FileResult<void> FileWriter::flush() {
  if (fd_ < 0) return std::unexpected(FileError{FileErrorKind::Other, "the file is closed: " + path_});
  if (auto f = injected(kFileOpWrite, path_)) return std::unexpected(*f);
  while (::fsync(fd_) != 0) {
    if (errno != EINTR) return std::unexpected(host_error(errno, path_));
  }
  return {};
}

void FileWriter::close() {
  // The error of close is not reported, so call flush first to learn whether the data arrived.
  // Setting -1 makes a second close, or the destructor after it, do nothing.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// ---- alternate data streams ----

namespace {

// Streams live in the machine folder, keyed by the file's resolved host path, so that they stay
// out of the folder's listing as NTFS keeps them.
std::optional<std::string> stream_host_path(std::string_view path, std::string_view stream) {
  std::error_code ec;
  // canonical resolves links, so a file reached by two names has one set of streams. It needs the
  // file to exist, otherwise the result is none.
  const auto file = std::filesystem::canonical(to_host_path(path), ec);
  if (ec) return std::nullopt;
  std::string key;
  for (char c : file.string()) {
    // Escaping '%' as well keeps keys distinct: "/a/b" gives "%2Fa%2Fb", while a file named
    // "a%2Fb" in the root gives "%2Fa%252Fb".
    if (c == '%')
      key += "%25";
    else if (c == '/')
      key += "%2F";
    else
      key += c;
  }
  return standin::machine_folder_path() + "/streams/" + key + ":" + std::string(stream);
}

}  // namespace

FileResult<void> write_file_stream(std::string_view path, std::string_view stream, std::string_view bytes) {
  // Faults are looked up, and errors worded, under the joined "path:stream" name.
  const std::string named = std::string(path) + ":" + std::string(stream);
  if (auto f = injected(kFileOpCreate, named)) return std::unexpected(*f);
  struct stat st {};
  // A stream can be written only for an existing regular file; a folder is reported as NotFound as
  // well.
  if (::stat(to_host_path(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(host_error(ENOENT, named));
  const auto host = stream_host_path(path, stream);
  if (!host) return std::unexpected(host_error(ENOENT, named));
  std::error_code ec;
  // The error code is not looked at here, because a folder that could not be made shows up as the
  // error of write_host_file.
  std::filesystem::create_directories(std::filesystem::path(*host).parent_path(), ec);
  if (auto w = write_host_file(*host, bytes); !w) return std::unexpected(host_error(w.error(), named));
  return {};
}

namespace standin {

std::optional<std::string> read_file_stream(std::string_view path, std::string_view stream) {
  const auto host = stream_host_path(path, stream);
  if (!host) return std::nullopt;
  auto bytes = read_host_file(*host, 1 << 20, false);
  // Every failure reads as "no such stream", an unreadable one included.
  if (!bytes) return std::nullopt;
  return *bytes;
}

}  // namespace standin
}  // namespace velmoth::platform
