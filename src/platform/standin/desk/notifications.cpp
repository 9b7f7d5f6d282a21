// The desk's notification listener: toasts other programs raised, the listener's access and its
// consent prompt, operations that complete at once or (when hung) only when cancelled.
#include "platform/standin/desk/notifications.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include "platform/notification_listener.hpp"
#include "platform/standin/desk/notifications_control.hpp"
#include "platform/taskbar_automation.hpp"

namespace velmoth::platform {
namespace {

// One lock guards every field here. Operation has a lock of its own, and its code never holds both
// at once: each is released before the other is taken. Keep that when adding a callback or a
// counter.
struct Listener {
  std::mutex mutex;
  // The status in force now. `consent` below is only the answer a request will give, and it
  // becomes `access` when that request is answered.
  std::uint32_t access = kLISTENER_ACCESS_ALLOWED;
  std::uint32_t consent = kLISTENER_ACCESS_ALLOWED;
  std::chrono::milliseconds consent_delay{0};
  std::vector<desk::control::Toast> toasts;
  bool fail_list = false;
  bool hangs = false;
  // Counts only cancels that ended a pending operation. Cancelling a finished one adds nothing.
  std::size_t cancelled = 0;
  std::map<std::string, std::string> display_names;
  std::vector<desk::control::TaskbarButtonView> buttons;
  bool fail_automation = false;
};
// Made on first use and never deleted, so calls that come late in the program's shutdown still
// find it.
Listener& listener() {
  static Listener* l = new Listener();
  return *l;
}

// One asynchronous call in one of three forms: finished from the start, pending until cancelled,
// or due at a set time. An empty `result_` means pending. A failed call is finished too, with an
// error inside the result.
template <class T>
class Operation final : public AsyncOperation<T> {
 public:
  using Result = std::expected<T, std::string>;
  // Passing nullopt leaves both `result_` and `later_` empty, so only cancel() can complete the
  // operation. This is the hung form.
  explicit Operation(std::optional<Result> done) : result_(std::move(done)) {}
  // Completes with `later` at `due` (a user answering a prompt), running `on_due` first.
  Operation(Result later, std::chrono::steady_clock::time_point due, std::function<void()> on_due)
      : later_(std::move(later)), due_(due), on_due_(std::move(on_due)) {}
  // No thread or timer completes a delayed operation. It happens inside a wait_for that reaches
  // `due_`, so results() alone never brings the answer. With an answer due in 500 ms, a wait of
  // 200 ms returns false, and a following wait of 1000 ms wakes after about 300 ms and returns
  // true.
  bool wait_for(std::chrono::milliseconds bound) override {
    std::unique_lock lock(mutex_);
    const auto until = std::chrono::steady_clock::now() + bound;
    const bool pending = later_.has_value();
    cv_.wait_until(lock, pending ? std::min(until, due_) : until, [&] { return result_.has_value(); });
    if (!result_ && pending && std::chrono::steady_clock::now() >= due_) {
      // `on_due_` takes the listener's lock, so the operation's own lock is let go first.
      lock.unlock();
      on_due_();
      lock.lock();
      // A cancel may have come in while the lock was off. Its result then stands and the late
      // answer is dropped.
      if (!result_) result_ = std::move(later_);
    }
    return result_.has_value();
  }
  void cancel() override {
    {
      // The inner scope ends before the listener's lock is taken, so the two locks are not nested.
      // The first result stays: a cancel after completion changes nothing.
      std::lock_guard lock(mutex_);
      if (result_) return;
      result_ = std::unexpected(std::string("The operation was canceled."));
    }
    std::lock_guard lock(listener().mutex);
    ++listener().cancelled;
    cv_.notify_all();
  }
  // Hands out a copy, so it can be asked again. While the operation is pending the caller gets an
  // error and is not blocked.
  std::expected<T, std::string> results() override {
    std::lock_guard lock(mutex_);
    if (!result_) return std::unexpected(std::string("A method was called at an unexpected time."));
    return *result_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Result> result_;
  std::optional<Result> later_;
  std::chrono::steady_clock::time_point due_;
  std::function<void()> on_due_;
};

}  // namespace

std::expected<std::uint32_t, std::string> listener_access_status() {
  std::lock_guard lock(listener().mutex);
  return listener().access;
}

// Hanging is checked before the delay, so a hung request never changes the access, whatever the
// consent settings are.
std::expected<std::shared_ptr<AsyncOperation<std::uint32_t>>, std::string> request_listener_access() {
  Listener& l = listener();
  std::lock_guard lock(l.mutex);
  if (l.hangs) return std::make_shared<Operation<std::uint32_t>>(std::nullopt);
  if (l.consent_delay.count() > 0) {
    // The user reads the prompt first; the access changes with the answer.
    const std::uint32_t answer = l.consent;
    // The answer is fixed when the request is made, so a later set_consent_answer affects only
    // later requests. The access itself changes when a wait_for reaches the due time.
    return std::make_shared<Operation<std::uint32_t>>(
        answer, std::chrono::steady_clock::now() + l.consent_delay, [answer] {
          std::lock_guard lock(listener().mutex);
          listener().access = answer;
        });
  }
  // Without a delay the access has already changed when the caller receives the operation, before
  // any wait.
  l.access = l.consent;
  return std::make_shared<Operation<std::uint32_t>>(std::expected<std::uint32_t, std::string>(l.access));
}

std::expected<std::shared_ptr<AsyncOperation<std::vector<UserNotification>>>, std::string>
get_toast_notifications() {
  Listener& l = listener();
  std::lock_guard lock(l.mutex);
  using List = std::vector<UserNotification>;
  // Missing access fails the call itself and no operation is made, even while hanging is on. The
  // list fault below comes instead as a finished operation that holds an error.
  if (l.access != kLISTENER_ACCESS_ALLOWED) return std::unexpected(std::string("Access is denied."));
  if (l.hangs) return std::make_shared<Operation<List>>(std::nullopt);
  if (l.fail_list)
    return std::make_shared<Operation<List>>(
        std::expected<List, std::string>(std::unexpected("Unspecified error")));
  // The list is a snapshot taken at the call. Toasts shown or dismissed afterwards do not alter an
  // operation already returned.
  List list;
  for (const auto& t : l.toasts) {
    UserNotification n;
    n.id = t.id;
    // A toast whose app cannot be read stays in the list with its id and texts. Only the two app
    // fields carry the error.
    if (t.app_readable) {
      n.app_id = t.app_id;
      n.display_name = t.display_name;
    } else {
      n.app_id = std::unexpected(std::string("Element not found."));
      n.display_name = std::unexpected(std::string("Element not found."));
    }
    n.texts = t.texts;
    list.push_back(std::move(n));
  }
  return std::make_shared<Operation<List>>(std::expected<List, std::string>(std::move(list)));
}

// Takes a parsing name or a bare app id: "shell:AppsFolder\Mail" and "Mail" both look up "Mail".
// Only names given through set_app_display_name are found, not those carried by toasts.
std::optional<std::string> shell_item_display_name(const std::string& parsing_name) {
  constexpr std::string_view kApps = "shell:AppsFolder\\";
  std::lock_guard lock(listener().mutex);
  const std::string id = parsing_name.starts_with(kApps) ? parsing_name.substr(kApps.size()) : parsing_name;
  auto it = listener().display_names.find(id);
  if (it == listener().display_names.end()) return std::nullopt;
  return it->second;
}

std::expected<std::vector<TaskbarButton>, HResult> read_taskbar_buttons() {
  std::lock_guard lock(listener().mutex);
  if (listener().fail_automation) return std::unexpected(kE_FAIL);
  std::vector<TaskbarButton> out;
  for (const auto& b : listener().buttons) {
    TaskbarButton t;
    t.automation_id = "Appid: " + b.app_id;
    t.help_text = b.help;
    // A child element exists only for what the button shows. Progress is tested for presence and
    // not for its value, so 0.0 still gives a progress bar.
    if (!b.badge.empty()) t.children.push_back({"BadgeText", b.badge, std::nullopt});
    if (b.overlay) t.children.push_back({"OverlayIcon", "", std::nullopt});
    if (b.progress) t.children.push_back({"TaskbarProgressBar", "", b.progress});
    out.push_back(std::move(t));
  }
  return out;
}

namespace desk::control {

void set_taskbar_buttons(const std::vector<TaskbarButtonView>& buttons) {
  std::lock_guard lock(listener().mutex);
  listener().buttons = buttons;
}
void fail_taskbar_automation(bool fails) {
  std::lock_guard lock(listener().mutex);
  listener().fail_automation = fails;
}

void set_listener_access(std::uint32_t status) {
  std::lock_guard lock(listener().mutex);
  listener().access = status;
}
void set_consent_answer(std::uint32_t status) {
  std::lock_guard lock(listener().mutex);
  listener().consent = status;
}
void set_consent_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(listener().mutex);
  listener().consent_delay = delay;
}
// Ids are not checked for duplicates: two toasts with one id are both listed, and dismiss_toast
// removes both.
void show_toast(const Toast& toast) {
  std::lock_guard lock(listener().mutex);
  listener().toasts.push_back(toast);
}
void dismiss_toast(std::uint32_t id) {
  std::lock_guard lock(listener().mutex);
  std::erase_if(listener().toasts, [&](const Toast& t) { return t.id == id; });
}
void fail_toast_list(bool fails) {
  std::lock_guard lock(listener().mutex);
  listener().fail_list = fails;
}
// Acts on calls made from now on. An operation created while hanging was on stays pending after it
// is switched off, until it is cancelled.
void hang_listener(bool hangs) {
  std::lock_guard lock(listener().mutex);
  listener().hangs = hangs;
}
std::size_t cancelled_listener_operations() {
  std::lock_guard lock(listener().mutex);
  return listener().cancelled;
}
void set_app_display_name(const std::string& app_id, const std::string& name) {
  std::lock_guard lock(listener().mutex);
  listener().display_names[app_id] = name;
}
// Operations already handed out are not touched. One waiting for a delayed consent still writes
// its answer to `access` when its wait reaches the due time.
void reset_notifications() {
  Listener& l = listener();
  std::lock_guard lock(l.mutex);
  l.access = l.consent = kLISTENER_ACCESS_ALLOWED;
  l.consent_delay = std::chrono::milliseconds(0);
  l.toasts.clear();
  l.fail_list = l.hangs = false;
  l.cancelled = 0;
  l.display_names.clear();
  l.buttons.clear();
  l.fail_automation = false;
}

}  // namespace desk::control
namespace desk {

void apply_notification_scenario(const std::vector<ScenarioToast>& toasts,
                                 const std::vector<ScenarioTaskbarButton>& buttons) {
  Listener& l = listener();
  std::lock_guard lock(l.mutex);
  l.toasts.clear();
  // Filled by position, so the values must follow the field order of Toast. The final true marks
  // the app as readable; an unreadable one has to come from show_toast.
  for (const auto& t : toasts) l.toasts.push_back(control::Toast{t.id, t.app_id, t.name, t.texts, true});
  l.buttons.clear();
  for (const auto& b : buttons)
    l.buttons.push_back(control::TaskbarButtonView{b.app_id, b.badge, b.overlay, b.progress, b.help});
}

}  // namespace desk
}  // namespace velmoth::platform
