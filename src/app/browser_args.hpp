// Browser arguments of the web views and what happens when a web view's process fails:
// reload the page, restart the program, or only write it down.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/breakable_mutex.hpp"
#include "platform/webview.hpp"

namespace velmoth {

// Every web view of the shared data folder gets the full set; the settings window, in a data
// folder of its own, the short one.
inline constexpr std::string_view kFullBrowserArgs =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --renderer-process-limit=1 "
    "--process-per-site --in-process-gpu --disable-gpu";
inline constexpr std::string_view kShortBrowserArgs =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --renderer-process-limit=1 "
    "--process-per-site";

// The test-rig account: the account inside the sandboxed test machine.
inline constexpr std::string_view kRigAccount = "WDAGUtilityAccount";

// The argument text for a window given its base set: the base, plus a remote debugging port
// (9223 for the short set, 9222 otherwise) when the session runs under the test-rig account
// and VELMOTH_RIG_CDP is exactly "1". The account is the session's own (never an environment
// variable), so no variable alone can open an unauthenticated debugging port.
std::string browser_args(std::string_view base);
// The same rule on given facts (tests).
std::string browser_args_for(std::string_view base, const std::optional<std::string>& account,
                             const std::optional<std::string>& rig_cdp);

void set_window_browser_args(platform::WebViewWindowSpec& window, std::string text);

enum class FailureAction { Restart = 0, Reload = 1, Log = 2 };
std::string_view failure_action_name(FailureAction action);

// When each window (or browser) last had a failure that was acted on.
class FailureMemory {
 public:
  using Clock = std::chrono::steady_clock;
  // Fresh when the key has no entry or its entry is more than 10 s old; a fresh failure
  // becomes the entry. Other kinds, and a broken lock, are never fresh.
  bool note(std::string_view label, platform::ProcessFailureKind kind, Clock::time_point now);
  // Tests: break the lock the way a failing holder would.
  void break_lock_for_test();

 private:
  Breakable<std::map<std::string, Clock::time_point, std::less<>>> entries_;
};

FailureAction choose_failure_action(std::string_view label, platform::ProcessFailureKind kind, bool fresh,
                                    std::uint64_t seconds_running);

// "{} webview2 process failed kind={} window={} action={}", the kind as its number.
std::string failure_log_line(std::uint64_t unix_secs, platform::ProcessFailureKind kind,
                             std::string_view label, FailureAction action);

// What the failure handler acts through.
struct ProcessFailureActions {
  std::function<std::uint64_t()> seconds_running;  // since the start instant of the setup sequence
  std::function<void(const std::string& line)> append_crash_log;
  std::function<void()> persist_webview_notice;
  std::function<bool()> relaunch_self;
  std::function<void()> destroy_settings_window;
  std::function<void(const std::string& label)> reload;
  std::function<FailureMemory::Clock::time_point()> now;
  std::function<std::uint64_t()> unix_secs;
};

// The process-failed handler of every web view; answers the action taken.
FailureAction on_webview_process_failed(FailureMemory& memory, const ProcessFailureActions& actions,
                                        const std::string& label, platform::ProcessFailureKind kind);

}  // namespace velmoth
