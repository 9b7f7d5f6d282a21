/*
 * Turns inotify events for names that appear or vanish in a folder, and optionally in the folders
 * below it, into one signal that stays up. find_first opens the descriptor and sets the watches;
 * wait drains the queued events through Impl::drain and then polls, until an event that passes the
 * filter raises the signal, the bound runs out or the descriptor fails. Only find_next lowers the
 * signal, so a caller alternates wait and find_next. After a failure in wait the object is marked
 * broken and both refuse.
 */
#include "platform/change_notification.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/paths.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform {

namespace {

constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

}  // namespace

struct ChangeNotification::Impl {
  int fd = -1;
  bool subtree = false;
  std::uint32_t filter = 0;
  bool signalled = false;
  bool broken = false;
  int root = -1;                                 // the watched folder's own descriptor
  std::unordered_map<int, std::string> folders;  // watch descriptor -> host folder

  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  bool add(const std::string& folder) {
    // IN_ONLYDIR makes a path that is not a folder fail here. Watching the same folder twice
    // yields the same descriptor, so the map entry is overwritten, not doubled.
    const int wd = ::inotify_add_watch(fd, folder.c_str(), kNameEvents | IN_ONLYDIR);
    if (wd < 0) return false;
    folders[wd] = folder;
    return true;
  }

  // Watches every folder below `folder` (links are not followed, as Windows does not).
  void add_below(const std::string& folder) {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) add(it->path().string());
    }
  }

  bool matters(const inotify_event& e) const {
    const bool dir = (e.mask & IN_ISDIR) != 0;
    return dir ? (filter & kFILE_NOTIFY_CHANGE_DIR_NAME) != 0 : (filter & kFILE_NOTIFY_CHANGE_FILE_NAME) != 0;
  }

  // Reads every event waiting; false when the descriptor failed.
  bool drain() {
    // Large enough for many events, and aligned because the bytes are read in place as
    // inotify_event.
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      // EAGAIN is the normal way out: the queue is empty. After EINTR the caller goes on to poll,
      // which returns at once if events still wait.
      if (n < 0) return errno == EAGAIN || errno == EINTR;
      if (n == 0) return true;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        // The kernel dropped events, so whether one matched is unknown; signalling makes the
        // caller look again.
        if (e->mask & IN_Q_OVERFLOW) {
          signalled = true;
          continue;
        }
        if (e->mask & IN_IGNORED) {
          folders.erase(e->wd);
          if (e->wd == root) return false;  // the folder itself is gone: the handle fails
          continue;
        }
        if ((e->mask & kNameEvents) == 0) continue;
        // Done before the filter is applied, so new folders are watched even when only file names
        // count. add_below picks up folders made inside the new one before its watch existed, as
        // when a/b/c is created in one go.
        if (subtree && (e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO)) && e->len > 0) {
          if (auto it = folders.find(e->wd); it != folders.end()) {
            const std::string child = it->second + "/" + e->name;
            if (add(child)) add_below(child);
          }
        }
        if (matters(*e)) signalled = true;
      }
    }
  }
};

ChangeNotification::ChangeNotification(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChangeNotification::ChangeNotification(ChangeNotification&&) noexcept = default;
ChangeNotification& ChangeNotification::operator=(ChangeNotification&&) noexcept = default;
ChangeNotification::~ChangeNotification() = default;

std::expected<ChangeNotification, std::uint32_t> ChangeNotification::find_first(std::string_view folder,
                                                                                bool watch_subtree,
                                                                                std::uint32_t filter) {
  if (!is_absolute_path(folder)) return std::unexpected(kErrorPathNotFound);
  auto impl = std::make_unique<Impl>();
  impl->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->fd < 0) return std::unexpected(kERROR_ACCESS_DENIED);
  impl->subtree = watch_subtree;
  impl->filter = filter;
  const std::string host = to_host_path(folder);
  if (!impl->add(host))
    return std::unexpected(errno == EACCES ? kERROR_ACCESS_DENIED : kERROR_FILE_NOT_FOUND);
  // The map holds only the root's entry at this point; after add_below, begin() could be any
  // folder.
  impl->root = impl->folders.begin()->first;
  if (watch_subtree) impl->add_below(host);
  return ChangeNotification(std::move(impl));
}

ChangeWait ChangeNotification::wait(std::optional<std::chrono::milliseconds> bound) {
  Impl& s = *impl_;
  if (s.broken) return ChangeWait::Failed;
  const auto deadline =
      bound ? std::chrono::steady_clock::now() + *bound : std::chrono::steady_clock::time_point::max();
  for (;;) {
    if (!s.drain()) {
      s.broken = true;
      return ChangeWait::Failed;
    }
    if (s.signalled) return ChangeWait::Signalled;
    int timeout = -1;
    if (bound) {
      // Rounded up, so 0.4 ms left polls for 1 ms instead of spinning on a zero timeout.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return ChangeWait::TimedOut;
      timeout = static_cast<int>(left.count());
    }
    pollfd p{s.fd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeout);
    if (r < 0 && errno != EINTR) {
      s.broken = true;
      return ChangeWait::Failed;
    }
  }
}

// Reads nothing from the descriptor: events queued since the last wait stay there and raise the
// signal in the next one.
bool ChangeNotification::find_next() {
  if (impl_->broken) return false;
  impl_->signalled = false;
  return true;
}

}  // namespace velmoth::platform
