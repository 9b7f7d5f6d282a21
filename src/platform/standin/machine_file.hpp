// The stand-in machine folder's own files (the registry, Explorer's taskbar record, the
// scheduled tasks, the scripted message-box answers, the session's account): how every process
// of the user reads and writes them so that none is lost or read half-written.
//
// - Locking. A file is read and written under an flock on a lock file beside it
//   (MachineFileLock). A lock that cannot be taken (the lock file cannot be made, or another
//   process holds it past the wait) is an error, never a silent unlocked access.
// - Writing. write_machine_file writes "<path>.tmp", flushes it (fsync), renames it over the
//   file and flushes the folder. On failure the file is as it was and the error says which
//   step failed; callers hold the file's lock, which is why one temporary name is enough. A
//   stale "<path>.tmp" (or a link planted there) is removed first and the new one created
//   where nothing is (O_EXCL | O_NOFOLLOW); the rename replaces a link at the path: nothing is
//   ever written outside the folder.
// - Reading. read_machine_file answers the bytes, nothing for a missing file, or an error for
//   a file that is there but cannot be read (a folder, a pipe or a device in its place, no
//   permission): such a file is not damaged, and the caller must not write over it. It reads
//   through the stand-in's one file reader: the open never waits, and only a regular file is
//   read. A link at the path is never followed: it is set aside as damaged (below) and the
//   file answered as missing.
// - Damage. A file that is read but does not hold its type (not UTF-8, not JSON, too large, or
//   JSON with a member of the wrong type such as `"state": null`) is damaged: the reader calls
//   set_aside_damaged, which moves it to "<path>.bad" (else ".bad.1", ".bad.2" ...: an earlier
//   copy is never replaced) and logs a line (base/log.hpp: the program's log, or standard
//   error in a process without one, such as schtasks.exe), and then goes on with its default. A damaged file
//   is never read as empty and then written over.
//
// All paths are host paths. Every function may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velmoth::platform::standin {

struct MachineFileError {
  std::string path;          // the file (or lock file) concerned
  std::string step;          // "lock", "read", "write", "flush", "rename"
  int error = 0;             // errno, or 0 when the step has no errno (a lock wait that timed out)
  std::string text() const;  // "<step> <path>: <reason>"
};

// How long taking a lock waits for another process to let it go (10 s unless a test set
// another wait in machine_file_control.hpp).
std::chrono::milliseconds machine_lock_wait();

// An flock held on a lock file until the object is destroyed. Shared locks for readers,
// exclusive for writers; the lock file is created (mode 0600, with its folder) when missing.
class MachineFileLock {
 public:
  enum class Mode { Shared, Exclusive };
  static std::expected<MachineFileLock, MachineFileError> take(const std::string& lock_path, Mode mode);

  MachineFileLock(MachineFileLock&& other) noexcept;
  MachineFileLock& operator=(MachineFileLock&& other) noexcept;
  MachineFileLock(const MachineFileLock&) = delete;
  MachineFileLock& operator=(const MachineFileLock&) = delete;
  ~MachineFileLock();

 private:
  explicit MachineFileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Replaces the file's contents atomically (see the header comment); creates its folder.
std::expected<void, MachineFileError> write_machine_file(const std::string& path, std::string_view bytes);

// The bytes of the file, nothing when it does not exist, an error when it exists but cannot be
// read. A file longer than `max_bytes` is answered as `max_bytes + 1` bytes: the caller sees
// that it is too long (damaged) without reading all of it.
std::expected<std::optional<std::string>, MachineFileError> read_machine_file(const std::string& path,
                                                                              std::size_t max_bytes);

// Moves a damaged file aside to its first free name among "<path>.bad", "<path>.bad.1" ...
// (never replacing one) and logs "machine folder: <path> is damaged (<why>), kept as <new
// path>". The new path, or nothing when it could not be moved (also logged; the file then
// stays where it is, and the caller must not write over it).
std::optional<std::string> set_aside_damaged(const std::string& path, std::string_view why);

}  // namespace velmoth::platform::standin
