#include "app/process_entry.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "base/text.hpp"

namespace velmoth {
namespace {

// Stands for "no valid process number"; every 32-bit value is a valid number, so the wider
// type keeps it apart.
constexpr std::uint64_t kNoPid = 1ull << 32;

bool is_agent_cli_word(std::string_view w) {
  return w == "ask" || w == "hook" || w == "shelf" || w == "signal" || w == "--watch-state";
}

int not_built(const ModeHandlers& h, std::string_view mode) {
  if (h.write_stderr)
    h.write_stderr("velmoth: " + std::string(mode) + " is not available in this build yet\n");
  return kModeNotBuilt;
}

void log_repair(const ModeHandlers& h, const std::optional<std::string>& message) {
  if (message && h.log_line) h.log_line("installer: " + *message);
}

// The repair steps this build has, in order; a step whose owner is not built yet is skipped, so
// the installer's call still repairs what can be repaired.
int heal_entries(const ModeHandlers& h) {
  if (h.migrate_run_key && h.migrate_run_key())
    log_repair(h, "rename: start at sign-in moved from an old Run value to Larkspan");
  if (h.autostart_heal) log_repair(h, h.autostart_heal());
  if (h.rclick_heal) log_repair(h, h.rclick_heal());
  if (h.heal_browser_host) log_repair(h, h.heal_browser_host());
  if (h.approvals_heal)
    for (const auto& line : h.approvals_heal()) log_repair(h, line);
  return 0;
}

int start_application(const ModeHandlers& h) {
  if (!h.run) return not_built(h, "the application start");
  h.run();
  return 0;
}

}  // namespace

Args args_as_text(int argc, const char* const* argv) {
  Args out;
  out.reserve(static_cast<std::size_t>(std::max(argc, 0)));
  for (int i = 0; i < argc; ++i) out.push_back(to_valid_utf8(argv[i]));
  return out;
}

StartVerb arg_verb(const Args& args) {
  if (args.size() < 2) return StartVerb::other;
  std::string_view word = args[1];
  while (!word.empty() && word.front() == '-') word.remove_prefix(1);
  if (equals_ignoring_ascii_case(word, "quit")) return StartVerb::quit;
  if (equals_ignoring_ascii_case(word, "restart")) return StartVerb::restart;
  return StartVerb::other;
}

std::optional<std::uint32_t> parse_process_number(std::string_view text) { return parse_u32_decimal(text); }

bool has_shot_switch(const Args& args) {
  return std::find(args.begin() + std::min<std::size_t>(1, args.size()), args.end(), "--shot") != args.end();
}

int process_main(const Args& args, const ModeHandlers& h) {
  const std::string word = args.size() > 1 ? args[1] : std::string();
  const std::optional<std::string> param = args.size() > 2 ? std::optional(args[2]) : std::nullopt;

  if (args.size() > 1 && is_agent_cli_word(word)) {
    if (!h.run_agent_cli) return not_built(h, word);
    return h.run_agent_cli(Args(args.begin() + 1, args.end()));
  }
  if (word == "--hook") {
    // The relay's own outcome never reaches the agent that called it.
    if (h.run_hook_relay) {
      h.run_hook_relay(param.value_or(""));
    } else {
      not_built(h, word);
    }
    return 0;
  }
  if (word == "--statusline") return h.run_statusline ? h.run_statusline() : not_built(h, word);
  if (word == "browser-host" || word.starts_with("chrome-extension://")) {
    if (!h.browser_host_main) return not_built(h, "browser-host");
    return h.browser_host_main(Args(args.begin() + 1, args.end()));
  }
  if (word == "--undo-claude")
    return h.uninstall_agent_hooks ? h.uninstall_agent_hooks() : not_built(h, word);

  // "quit" and "restart" ask the running instance and never become it, so a start that meets
  // an instance in its ending does not build a second one. Without an instance, "quit" ends
  // here and "restart" starts the application.
  if (const StartVerb verb = arg_verb(args); verb != StartVerb::other) {
    const bool instance = h.single_instance_marker_exists && h.single_instance_marker_exists();
    if (instance && h.ask_instance) return h.ask_instance();
    if (!instance && verb == StartVerb::quit) return kNoInstanceExitCode;
  }

  if (args.size() < 2) return start_application(h);
  if (word == "--heal-entries") return heal_entries(h);
  if (word == "--restore-taskbar") {
    if (!h.taskbar_restore) return not_built(h, word);
    h.taskbar_restore();
    // A build without the volume flyout has none to give back.
    if (h.restore_flyout_from_file) h.restore_flyout_from_file();
    return 0;
  }
  std::uint64_t pid = kNoPid;
  if (param) {
    if (const auto parsed = parse_process_number(*param)) pid = *parsed;
  }
  if (word == "--guard-launch" && pid != kNoPid)
    return h.spawn_guard ? h.spawn_guard(static_cast<std::uint32_t>(pid)) : not_built(h, word);
  if (word == "--guard" && pid != kNoPid) {
    if (!h.guard_wait_restore) return not_built(h, word);
    h.guard_wait_restore(static_cast<std::uint32_t>(pid));
    return 0;
  }
  if (word == "--after" && pid != kNoPid) {
    if (!h.wait_process_exit) return not_built(h, word);
    h.wait_process_exit(static_cast<std::uint32_t>(pid), std::nullopt);
    return start_application(h);
  }
  return start_application(h);
}

}  // namespace velmoth
