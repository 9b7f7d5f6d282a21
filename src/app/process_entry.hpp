// Process entry: the first argument decides which mode the executable runs, and each mode
// ends the process with its own exit code. Any start that is not a mode runs the application.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth {

using Args = std::vector<std::string>;

// 0 quit, 1 restart, 2 anything else: element 1 without its leading dashes, in lower case.
int arg_verb(const Args& args);

// An unsigned 32-bit decimal with an optional leading "+"; nothing else is a process number.
std::optional<std::uint32_t> parse_process_number(std::string_view text);

// "--shot" anywhere among the arguments (element 1 included) of a normal start.
bool has_shot_switch(const Args& args);

// The handlers each mode runs. A handler that is empty is not in this build: its mode writes
// one line to standard error and ends with kModeNotBuilt.
struct ModeHandlers {
  std::function<int(const Args&)> run_agent_cli;          // ask, hook, shelf, signal, --watch-state
  std::function<void(const std::string&)> run_hook_relay;  // --hook
  std::function<int()> run_statusline;                     // --statusline
  std::function<int(const Args&)> browser_host_main;       // browser-host, chrome-extension://
  std::function<int()> uninstall_agent_hooks;              // --undo-claude
  std::function<bool()> single_instance_marker_exists;     // quit without an instance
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

// The handlers of this build.
ModeHandlers build_mode_handlers(const Args& args);

// Runs the mode that the arguments select and answers the process exit code.
int process_main(const Args& args, const ModeHandlers& handlers);

}  // namespace velmoth
