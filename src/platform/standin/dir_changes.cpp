// ReadDirectoryChangesW over inotify. Each opened folder has an inotify descriptor watching the
// folder itself and an eventfd that CancelIoEx writes to; a read waits on both with poll.
#include "platform/dir_changes.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "base/text.hpp"
#include "platform/paths.hpp"
#include "platform/standin/internal.hpp"

namespace velmoth::platform {
namespace {

// Turns inotify events for a folder into the byte records that ReadDirectoryChangesW callers
// parse. open_folder_for_changes registers a Watch under a new handle, and read_directory_changes
// blocks until it has wanted changes, a cancel or an error, pairs up renames and passes the
// records to encode. The handle table is shared between threads under one mutex, which is held
// only for lookups and updates, never during a wait. A successful but empty result tells the
// caller that changes were lost and the folder must be listed again.
constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorGenFailure = 31;
constexpr std::uint32_t kErrorDirectory = 267;  // ERROR_DIRECTORY: not a folder

struct Watch {
  int inotify = -1;
  int cancel = -1;
  // Also cleans up after an open that fails halfway, where a descriptor not yet created is still
  // -1.
  ~Watch() {
    if (inotify >= 0) ::close(inotify);
    if (cancel >= 0) ::close(cancel);
  }
};

struct Watches {
  std::mutex mutex;
  // Handles count up from 1, so 0 is not given out and a closed handle's number is not soon
  // reused.
  DirHandle next = 1;
  std::map<DirHandle, std::shared_ptr<Watch>> open;
};
Watches& watches() {
  // Allocated once and not destroyed, so a thread still using the table during process exit does
  // not find it gone.
  static Watches* w = new Watches();
  return *w;
}

// Returns a shared reference, so a read in progress keeps its descriptors open even if
// close_folder removes the handle meanwhile.
std::shared_ptr<Watch> find(DirHandle h) {
  auto& w = watches();
  std::lock_guard lock(w.mutex);
  const auto it = w.open.find(h);
  return it == w.open.end() ? nullptr : it->second;
}

DirError error_of(int err) {
  switch (err) {
    case ENOENT: return {kErrorPathNotFound, "the system cannot find the path specified"};
    case ENOTDIR: return {kErrorDirectory, "the directory name is invalid"};
    case EACCES:
    case EPERM: return {kErrorAccessDenied, "access is denied"};
    default: return {kErrorGenFailure, standin::errno_text(err)};
  }
}

// Writes the lowest byte first, as 0x0102 becomes 02 01 00 00; the four bytes must already exist
// in out.
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Record {
  std::uint32_t action;
  std::string name;
};

// FILE_NOTIFY_INFORMATION records, each aligned to 4 bytes; empty when they do not all fit.
std::vector<std::uint8_t> encode(const std::vector<Record>& records, std::size_t buffer_size) {
  std::vector<std::uint8_t> out;
  std::size_t last = 0;
  for (const auto& r : records) {
    const std::u16string name = to_utf16(r.name);
    // Rounds up to a multiple of 4. A three-letter name takes 12 + 6 = 18 bytes, so the next
    // record starts at 20 and the first record's offset field becomes 20.
    const std::size_t at = (out.size() + 3) & ~std::size_t{3};
    const std::size_t size = 12 + name.size() * 2;
    if (at + size > buffer_size) return {};
    // The offset to the next record is known only now, so it is filled in afterwards; the last
    // record keeps the 0 that marks the end.
    if (!out.empty()) put32(out, last, static_cast<std::uint32_t>(at - last));
    out.resize(at + size, 0);
    put32(out, at + 4, r.action);
    // The length counts bytes, not characters, and the name has no closing NUL.
    put32(out, at + 8, static_cast<std::uint32_t>(name.size() * 2));
    for (std::size_t i = 0; i < name.size(); ++i) {
      out[at + 12 + 2 * i] = static_cast<std::uint8_t>(name[i] & 0xFF);
      out[at + 13 + 2 * i] = static_cast<std::uint8_t>(name[i] >> 8);
    }
    last = at;
  }
  return out;
}

}  // namespace

std::expected<DirHandle, DirError> open_folder_for_changes(std::string_view folder) {
  auto watch = std::make_shared<Watch>();
  // Non-blocking, so a read that finds nothing returns EAGAIN and goes back to poll, where a
  // cancel can still be noticed.
  watch->inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch->inotify < 0) return std::unexpected(error_of(errno));
  watch->cancel = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (watch->cancel < 0) return std::unexpected(error_of(errno));
  const std::string host = to_host_path(folder);
  // IN_ONLYDIR makes a path to a plain file fail with ENOTDIR, which error_of reports as an
  // invalid directory name. The two SELF events reveal that the folder itself was deleted or
  // moved.
  if (inotify_add_watch(watch->inotify, host.c_str(),
                        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DELETE_SELF |
                            IN_MOVE_SELF) < 0)
    return std::unexpected(error_of(errno));
  auto& w = watches();
  std::lock_guard lock(w.mutex);
  const DirHandle h = w.next++;
  w.open[h] = std::move(watch);
  return h;
}

std::expected<std::vector<std::uint8_t>, DirError> read_directory_changes(DirHandle folder,
                                                                          std::size_t buffer_size,
                                                                          bool /*subtree*/,
                                                                          std::uint32_t filter) {
  const auto watch = find(folder);
  if (!watch) return std::unexpected(DirError{6, "the handle is invalid"});
  // Aligned because events are read in place through a cast pointer.
  alignas(inotify_event) char buf[64 * 1024];
  for (;;) {
    pollfd fds[2] = {{watch->inotify, POLLIN, 0}, {watch->cancel, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error_of(errno));
    }
    // Checked before the changes, so a cancel wins when both are ready; the changes stay queued
    // for a later read.
    if (fds[1].revents & POLLIN) {
      // Reading resets the eventfd's counter, so several cancels written beforehand end just one
      // read.
      std::uint64_t n = 0;
      (void)!::read(watch->cancel, &n, sizeof n);
      return std::unexpected(DirError{kERROR_OPERATION_ABORTED, "the I/O operation has been aborted"});
    }
    const ssize_t got = ::read(watch->inotify, buf, sizeof buf);
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return std::unexpected(error_of(errno));
    }
    // A rename inside the folder queues its two halves together; a half without its partner is
    // a file moved in (added) or out (removed), as Windows reports those.
    std::vector<Record> records;
    std::map<std::uint32_t, std::size_t> moved_from;  // cookie -> index into records
    bool overflow = false;
    bool folder_gone = false;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      // Advances before any continue below can skip the event; len includes the padding after the
      // name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) overflow = true;
      if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) folder_gone = true;
      // Events about the watched folder itself carry no name and give no record.
      if (e->len == 0) continue;
      const bool wanted = (e->mask & IN_ISDIR) ? (filter & kFILE_NOTIFY_CHANGE_DIR_NAME) != 0
                                               : (filter & kFILE_NOTIFY_CHANGE_FILE_NAME) != 0;
      if (!wanted) continue;
      const std::string name(e->name);
      if (e->mask & IN_CREATE) {
        records.push_back({kFILE_ACTION_ADDED, name});
      } else if (e->mask & IN_DELETE) {
        records.push_back({kFILE_ACTION_REMOVED, name});
      } else if (e->mask & IN_MOVED_FROM) {
        moved_from[e->cookie] = records.size();
        records.push_back({kFILE_ACTION_REMOVED, name});
      } else if (e->mask & IN_MOVED_TO) {
        const auto from = moved_from.find(e->cookie);
        if (from == moved_from.end()) {
          records.push_back({kFILE_ACTION_ADDED, name});
        } else {
          // The new name must directly follow the old one: a moved out, x created, then a arriving
          // as b gives old a, new b, added x.
          records[from->second].action = kFILE_ACTION_RENAMED_OLD_NAME;
          records.insert(records.begin() + static_cast<std::ptrdiff_t>(from->second) + 1,
                         {kFILE_ACTION_RENAMED_NEW_NAME, name});
          // The insertion pushed later records back by one, so pending halves stored after it must
          // follow.
          for (auto& [cookie, index] : moved_from)
            if (index > from->second) ++index;
          moved_from.erase(from);
        }
      }
    }
    // The kernel dropped events, so a partial list would mislead the caller; the empty result
    // replaces it.
    if (overflow) return std::vector<std::uint8_t>{};
    if (!records.empty()) return encode(records, buffer_size);
    if (folder_gone) return std::unexpected(DirError{kErrorAccessDenied, "the watched folder was removed"});
  }
}

// The signal persists in the eventfd, so a cancel sent while no read is waiting ends the next one.
// An unknown handle is ignored.
void cancel_folder_io(DirHandle folder) {
  if (const auto watch = find(folder)) {
    const std::uint64_t one = 1;
    (void)!::write(watch->cancel, &one, sizeof one);
  }
}

// Closing does not wake a blocked read, and cancel_folder_io can no longer find the handle
// afterwards, so cancel first.
void close_folder(DirHandle folder) {
  auto& w = watches();
  std::lock_guard lock(w.mutex);
  w.open.erase(folder);
}

}  // namespace velmoth::platform
