// The approval hooks: the entries that make Claude Code run this executable for its permission
// requests and activity events ("hook permission", "hook activity"), and Codex for its
// permission requests ("hook codex"). Installed, re-pointed and removed with the settings-file
// layer (settings_file.hpp), so a refused file stays as it was; Codex's hooks.json gets the same
// rules, its texts name it, and no backup is made of it. Also the repair that re-points the
// entries of an installed copy, and the undo that takes everything out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agents/settings_file.hpp"

namespace velmoth {

// The Claude Code events that get an approval entry, in the order processed.
inline constexpr std::string_view kApprovalEvents[] = {
    "PermissionRequest", "PostToolUse", "PostToolUseFailure", "Stop", "UserPromptSubmit", "SessionEnd"};

// An object whose command ends with "velmoth.exe" (ASCII case ignored) and whose args begin
// with "hook".
bool is_own_approval_hook(const Json& entry);
// An object whose command contains "velmoth.exe" (ASCII case ignored) and, trailing white
// space left out, ends with " hook codex".
bool is_own_codex_hook(const Json& entry);

// CODEX_HOME joined with "hooks.json" when CODEX_HOME is set and not empty, else
// USERPROFILE\.codex\hooks.json.
std::string codex_hooks_path();

// Puts a fresh entry for `exe_path` in place of every own entry of the six events (or a new
// group where an event had none). "Claude Code is not set up on this PC (no .claude folder).",
// the file layer's texts, "settings.json is not a JSON object", "\"hooks\" is not an object",
// "hooks.<event> is not a list", "Could not back up settings.json: <why>".
EditResult claude_approvals_install(std::string_view settings_path, std::string_view exe_path);
// Removes the own approval entries; a missing file is success.
EditResult claude_approvals_remove(std::string_view settings_path);
// Whether each of the six events holds an own approval entry.
bool claude_approvals_present(std::string_view settings_path);

// The same for Codex's hooks.json, under hooks.PermissionRequest: "Codex is not set up on this
// PC (no .codex folder).", the file layer's texts naming "Codex's hooks.json", "hooks.json is
// not a JSON object", "\"hooks\" is not an object", "hooks.PermissionRequest is not a list".
EditResult codex_approvals_install(std::string_view hooks_path, std::string_view exe_path);
EditResult codex_approvals_remove(std::string_view hooks_path);
bool codex_approvals_present(std::string_view hooks_path);

// For an installed copy at `exe_path` (the caller checks that uninstall.exe lies beside it):
// re-points the entries of each agent whose full set is present, and answers one text for each
// file that changed ("approvals: Claude Code hooks now point at this exe", "approvals: the Codex
// hook now points at this exe") or failed ("approvals: Claude Code hooks not refreshed (<why>)",
// "approvals: the Codex hook not refreshed (<why>)").
std::vector<std::string> approvals_heal(std::string_view exe_path, std::string_view settings_path,
                                        std::string_view hooks_path);

struct AgentFiles {
  std::string always_rules;  // approve-always.json
  std::string codex_hooks;
  std::string claude_settings;
  std::string saved_statusline;
};
// The user's.
AgentFiles agent_files();

// --undo-claude: deletes the Always rules, removes the Codex entry, the Claude Code approval
// entries, and the status line with the relay hooks; each step's line ("<step>: done" or
// "<step>: failed (<why>). <hint>") is logged after "uninstall: ". Every step runs. Answers 0
// when all succeeded, else 1. The usage file and the events logs stay.
int uninstall_agent_hooks(const AgentFiles& files);

}  // namespace velmoth
