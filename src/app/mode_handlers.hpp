// The handlers each process mode runs, and the set this build provides. A mode whose handler
// is left empty is not built yet: it writes one line to standard error and ends with
// kModeNotBuilt (app/process_entry.hpp runs the modes).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmoth {

using Args = std::vector<std::string>;

// What each mode runs.
struct ModeHandlers {
  std::function<int(const Args&)> run_agent_cli;           // ask, hook, shelf, signal, --watch-state
  std::function<void(const std::string&)> run_hook_relay;  // --hook
  std::function<int()> run_statusline;                     // --statusline
  std::function<int(const Args&)> browser_host_main;       // browser-host, chrome-extension://
  std::function<int()> uninstall_agent_hooks;              // --undo-claude
  std::function<bool()> single_instance_marker_exists;     // quit without an instance
  // quit and restart with an instance: hands the arguments to it and never becomes it; answers
  // the exit code (kNoInstanceExitCode when it ended without taking them).
  std::function<int()> ask_instance;
  // --heal-entries, in order; each optional message is logged with "installer: ".
  std::function<bool()> migrate_run_key;
  std::function<std::optional<std::string>()> autostart_heal;
  std::function<std::optional<std::string>()> rclick_heal;
  std::function<std::optional<std::string>()> heal_browser_host;
  std::function<std::vector<std::string>()> approvals_heal;
  // --restore-taskbar
  std::function<void()> taskbar_restore;
  std::function<void()> restore_flyout_from_file;
  // --guard-launch, --guard, --after
  std::function<int(std::uint32_t)> spawn_guard;
  std::function<void(std::uint32_t)> guard_wait_restore;
  std::function<bool(std::uint32_t, std::optional<std::uint32_t>)> wait_process_exit;
  // The application start; returns only when a start-up check stops the start.
  std::function<void()> run;
  // Log sink for the repair messages.
  std::function<void(const std::string&)> log_line;
  // Error stream for the "not in this build" line.
  std::function<void(const std::string&)> write_stderr;
};

inline constexpr int kModeNotBuilt = 2;
// "quit" that finds no instance to ask (none ran, or the one running ended meanwhile).
inline constexpr int kNoInstanceExitCode = 0;

// The handlers of this build.
ModeHandlers build_mode_handlers(const Args& args);

}  // namespace velmoth
