// The shells the machine has, the command line a new session runs, and the Git branch of a
// folder. Nothing here keeps state or fails: an absent shell, variable or file gives a shorter
// list, the fallbacks below or none.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth {

struct ShellEntry {
  std::string key;   // "pwsh", "powershell", "cmd" or "bash"
  std::string name;  // "PowerShell", "Windows PowerShell", "Command Prompt", "Git Bash"
  std::string path;
};

// A search path split the Windows way: at semicolons, with double quotes grouping a folder that
// holds a semicolon (the quotes are removed); empty folders are dropped.
std::vector<std::string> split_search_path(std::string_view path);

// pwsh.exe in the first folder of PATH that has it as a file; none when PATH is unset.
std::optional<std::string> find_pwsh_on_path();

// Built afresh on each call, in the order pwsh, powershell, cmd, bash; cmd is always there
// (ComSpec, else System32\cmd.exe, not tested for existence).
std::vector<ShellEntry> find_shells();

// The command line of a new session: `agent` ("claude" or "codex") runs in the default shell;
// else `shell` is a key of find_shells; else the default shell. The error is "unknown agent"
// or "unknown shell".
std::expected<std::string, std::string> session_command_line(const std::optional<std::string>& shell,
                                                             const std::optional<std::string>& agent);

// The default shell's command line for an agent (or none): the first of pwsh on PATH, PowerShell
// 7 under ProgramFiles, Windows PowerShell under SystemRoot (the PowerShell kind), ComSpec,
// System32\cmd.exe under SystemRoot (the command-prompt kind).
std::string default_shell_command_line(const std::optional<std::string>& agent);

// The Git branch of the repository holding `cwd` (the folder need not exist): the walk up to
// the first ".git" folder or file; none for a network path, a ".git" file that is unreadable or
// not a "gitdir:" link, or a folder outside a repository.
std::optional<std::string> term_branch(std::string_view cwd);

}  // namespace velmoth
