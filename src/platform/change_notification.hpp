// Folder change notifications (FindFirstChangeNotificationW, FindNextChangeNotification,
// WaitForSingleObject on the handle, FindCloseChangeNotification): a handle that is signalled
// when names in a folder (and, when asked, in every folder below it) are added, removed or
// renamed, and re-armed by find_next.
//
// Stand-in: inotify. Folders created below a watched tree are watched from the moment the
// handle sees them; a name change inside a folder that was created and filled before that
// moment is not reported. Removing the watched folder itself breaks the handle: waits fail.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

namespace velmoth::platform {

inline constexpr std::uint32_t kFILE_NOTIFY_CHANGE_FILE_NAME = 0x1;
inline constexpr std::uint32_t kFILE_NOTIFY_CHANGE_DIR_NAME = 0x2;

enum class ChangeWait { Signalled, TimedOut, Failed };

class ChangeNotification {
 public:
  // FindFirstChangeNotificationW: the Win32 error (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
  // ...) when the folder cannot be watched.
  static std::expected<ChangeNotification, std::uint32_t> find_first(std::string_view folder,
                                                                     bool watch_subtree,
                                                                     std::uint32_t filter);

  ChangeNotification(ChangeNotification&&) noexcept;
  ChangeNotification& operator=(ChangeNotification&&) noexcept;
  ~ChangeNotification();  // FindCloseChangeNotification

  // WaitForSingleObject: without a bound it waits until a change comes.
  ChangeWait wait(std::optional<std::chrono::milliseconds> bound);
  // FindNextChangeNotification: takes the signal back; false when the handle is broken.
  bool find_next();

 private:
  struct Impl;
  explicit ChangeNotification(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmoth::platform
