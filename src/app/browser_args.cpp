/*
 * Builds the argument text for a web view and decides what follows when one of its processes dies.
 * A failure goes through on_webview_process_failed, which asks FailureMemory whether it is fresh,
 * lets choose_failure_action pick from that and the running time, writes the log line and acts
 * through the given callbacks. The memory is the state kept between failures, and it stops a
 * failure that repeats at once from causing reload after reload.
 */
#include "app/browser_args.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "platform/env.hpp"
#include "platform/session_user.hpp"

namespace velmoth {

using platform::ProcessFailureKind;

namespace {

constexpr auto kFreshAfter = std::chrono::seconds(10);

}  // namespace

std::string browser_args_for(std::string_view base, const std::optional<std::string>& account,
                             const std::optional<std::string>& rig_cdp) {
  if (!account || !equals_ignoring_ascii_case(*account, kRigAccount)) return std::string(base);
  if (!rig_cdp || *rig_cdp != "1") return std::string(base);
  // The comparison is by content, so equal text selects 9223 whatever its source; separate ports
  // let the browsers of both sets listen at the same time.
  const int port = base == kShortBrowserArgs ? 9223 : 9222;
  return fmt::format("{} --remote-debugging-port={}", base, port);
}

std::string browser_args(std::string_view base) {
  return browser_args_for(base, platform::session_user_name(), platform::get_env("VELMOTH_RIG_CDP"));
}

void set_window_browser_args(platform::WebViewWindowSpec& window, std::string text) {
  window.browser_args = std::move(text);
}

std::string_view failure_action_name(FailureAction action) {
  switch (action) {
    case FailureAction::Restart: return "Restart";
    case FailureAction::Reload: return "Reload";
    case FailureAction::Log: return "Log";
  }
  return "Log";
}

bool FailureMemory::note(std::string_view label, ProcessFailureKind kind, Clock::time_point now) {
  auto entries = entries_.lock();
  // A broken lock counts as not fresh, so the outcome falls to Log instead of resting on a map
  // left half changed.
  if (entries.was_broken()) return false;
  std::string key;
  if (kind == ProcessFailureKind::renderer_exited) {
    key = label;
  } else if (kind == ProcessFailureKind::browser_exited) {
    // Windows other than settings share the empty key, so one browser crash reported for several
    // of them is fresh only once.
    key = label == "settings" ? "settings" : "";
  } else {
    return false;
  }
  auto it = entries->find(key);
  // A repeat does not renew the entry: reports at 0 s, 8 s and 11 s are fresh, not fresh and
  // fresh, and one at exactly 10 s is not.
  if (it != entries->end() && now - it->second <= kFreshAfter) return false;
  (*entries)[key] = now;
  return true;
}

void FailureMemory::break_lock_for_test() {
  try {
    auto entries = entries_.lock();
    throw std::runtime_error("broken on purpose");
  } catch (const std::runtime_error&) {
  }
}

FailureAction choose_failure_action(std::string_view label, ProcessFailureKind kind, bool fresh,
                                    std::uint64_t seconds_running) {
  if (label == "settings" && kind == ProcessFailureKind::browser_exited) return FailureAction::Log;
  if (kind == ProcessFailureKind::renderer_exited) return fresh ? FailureAction::Reload : FailureAction::Log;
  if (kind == ProcessFailureKind::browser_exited) {
    if (!fresh) return FailureAction::Log;
    // A browser that dies in the first minute must not make the program relaunch over and over: 59
    // s still reloads, 60 s restarts.
    return seconds_running <= 59 ? FailureAction::Reload : FailureAction::Restart;
  }
  return FailureAction::Log;
}

std::string failure_log_line(std::uint64_t unix_secs, ProcessFailureKind kind, std::string_view label,
                             FailureAction action) {
  return fmt::format("{} webview2 process failed kind={} window={} action={}", unix_secs,
                     std::to_underlying(kind), label, failure_action_name(action));
}

FailureAction on_webview_process_failed(FailureMemory& memory, const ProcessFailureActions& actions,
                                        const std::string& label, ProcessFailureKind kind) {
  const auto now = actions.now ? actions.now() : FailureMemory::Clock::now();
  const bool fresh = memory.note(label, kind, now);
  const std::uint64_t running = actions.seconds_running ? actions.seconds_running() : uptime_ms() / 1000;
  const FailureAction action = choose_failure_action(label, kind, fresh, running);
  if (label == "settings" && kind == ProcessFailureKind::browser_exited && actions.destroy_settings_window)
    actions.destroy_settings_window();
  // Written before the switch, so the failure is on record before a relaunch is asked for.
  if (actions.append_crash_log) {
    actions.append_crash_log(
        failure_log_line(actions.unix_secs ? actions.unix_secs() : now_secs(), kind, label, action));
  }
  switch (action) {
    case FailureAction::Restart:
      if (actions.persist_webview_notice) actions.persist_webview_notice();
      if (actions.relaunch_self) actions.relaunch_self();
      break;
    case FailureAction::Reload:
      if (actions.reload) actions.reload(label);
      break;
    case FailureAction::Log: break;
  }
  return action;
}

}  // namespace velmoth
