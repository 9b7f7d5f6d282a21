// The user notification listener (UserNotificationListener.Current): its access status, the
// consent request and the list of toasts Windows holds, each with its id, its app (AppInfo's
// AppUserModelId and DisplayInfo.DisplayName) and the texts of its ToastGeneric binding. The
// request and the list are asynchronous operations: the caller waits for them, and may cancel
// one that does not complete. Also the shell item's display name of an app by its parsing name.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmoth::platform {

// UserNotificationListenerAccessStatus.
inline constexpr std::uint32_t kLISTENER_ACCESS_UNSPECIFIED = 0;
inline constexpr std::uint32_t kLISTENER_ACCESS_ALLOWED = 1;
inline constexpr std::uint32_t kLISTENER_ACCESS_DENIED = 2;

struct UserNotification {
  std::uint32_t id = 0;
  std::expected<std::string, std::string> app_id;        // AppInfo.AppUserModelId
  std::expected<std::string, std::string> display_name;  // AppInfo.DisplayInfo.DisplayName
  // Notification.Visual.GetBinding(ToastGeneric).GetTextElements(), each element's Text.
  std::expected<std::vector<std::string>, std::string> texts;
};

// An asynchronous operation: completes once (with its result or an error), or is cancelled.
template <class T>
class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  // Waits for completion up to `bound`; true once it completed (or was cancelled).
  virtual bool wait_for(std::chrono::milliseconds bound) = 0;
  // IAsyncInfo::Cancel: an operation still running ends with an error.
  virtual void cancel() = 0;
  // GetResults: the result, or the error (also for one not completed).
  virtual std::expected<T, std::string> results() = 0;
};

// Current + GetAccessStatus.
std::expected<std::uint32_t, std::string> listener_access_status();
// Current + RequestAccessAsync (the user's consent prompt).
std::expected<std::shared_ptr<AsyncOperation<std::uint32_t>>, std::string> request_listener_access();
// Current + GetNotificationsAsync(NotificationKinds.Toast).
std::expected<std::shared_ptr<AsyncOperation<std::vector<UserNotification>>>, std::string>
get_toast_notifications();

// SHCreateItemFromParsingName + GetDisplayName(SIGDN_NORMALDISPLAY); none on failure.
std::optional<std::string> shell_item_display_name(const std::string& parsing_name);

}  // namespace velmoth::platform
