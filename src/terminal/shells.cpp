/*
 * Finds the installed shells, builds the command line a session starts with, and finds the Git
 * branch of a folder. An agent takes precedence over a chosen shell and runs in the default one:
 * PowerShell 7, else Windows PowerShell, else the command prompt. Nothing is cached: environment
 * and disk are looked at anew on each call. term_branch walks up from the folder and leaves
 * reading the text of Git's files to gitdir_of and branch_of_head.
 */
#include "terminal/shells.hpp"

#include "base/text.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "terminal/git_head.hpp"

namespace velmoth {
namespace {

bool is_file(const std::string& path) {
  const auto info = platform::file_info(path);
  return info && !info->is_folder;
}

bool is_network_path(std::string_view p) {
  return p.size() >= 2 && ((p[0] == '\\' && p[1] == '\\') || (p[0] == '/' && p[1] == '/'));
}

std::string program_folder() { return platform::get_env("ProgramFiles").value_or("C:\\Program Files"); }
std::string system_folder() { return platform::get_env("SystemRoot").value_or("C:\\Windows"); }

// A pwsh.exe on the search path wins over the one in the standard install folder.
std::optional<std::string> pwsh_installed() {
  if (auto p = find_pwsh_on_path()) return p;
  std::string p = platform::join_path(program_folder(), "PowerShell\\7\\pwsh.exe");
  if (is_file(p)) return p;
  return std::nullopt;
}

std::optional<std::string> windows_powershell() {
  std::string p = platform::join_path(system_folder(), "System32\\WindowsPowerShell\\v1.0\\powershell.exe");
  if (is_file(p)) return p;
  return std::nullopt;
}

std::string in_quotes(std::string_view path) { return "\"" + std::string(path) + "\""; }

}  // namespace

// Semicolons inside quotes belong to the folder's name, and the quotes are dropped:
// C:\a;"C:\b;c";;D:\d gives C:\a, C:\b;c and D:\d, with the empty part skipped.
std::vector<std::string> split_search_path(std::string_view path) {
  std::vector<std::string> out;
  std::string folder;
  bool quoted_part = false;
  for (char c : path) {
    if (c == '"') {
      quoted_part = !quoted_part;
    } else if (c == ';' && !quoted_part) {
      if (!folder.empty()) out.push_back(std::move(folder));
      // A moved-from string has no promised content, so it is emptied before the next folder is
      // gathered.
      folder.clear();
    } else {
      folder += c;
    }
  }
  if (!folder.empty()) out.push_back(std::move(folder));
  return out;
}

std::optional<std::string> find_pwsh_on_path() {
  const auto path = platform::get_env("PATH");
  if (!path) return std::nullopt;
  for (const std::string& folder : split_search_path(*path)) {
    std::string candidate = platform::join_path(folder, "pwsh.exe");
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<ShellEntry> find_shells() {
  std::vector<ShellEntry> out;
  if (auto p = pwsh_installed()) out.push_back({"pwsh", "PowerShell", *p});
  if (auto p = windows_powershell()) out.push_back({"powershell", "Windows PowerShell", *p});
  // Added without looking for the file, so the list is not empty even when no other shell is
  // found.
  out.push_back(
      {"cmd", "Command Prompt",
       platform::get_env("ComSpec").value_or(platform::join_path(system_folder(), "System32\\cmd.exe"))});
  std::string bash = platform::join_path(program_folder(), "Git\\bin\\bash.exe");
  if (is_file(bash)) out.push_back({"bash", "Git Bash", bash});
  return out;
}

std::string default_shell_command_line(const std::optional<std::string>& agent) {
  std::optional<std::string> powershell = pwsh_installed();
  if (!powershell) powershell = windows_powershell();
  if (powershell) {
    if (!agent) return in_quotes(*powershell) + " -NoLogo";
    // -NoExit keeps the shell open after the agent ends; /k does the same for the command prompt
    // below.
    return in_quotes(*powershell) + " -NoLogo -NoExit -Command " + *agent;
  }
  const std::string cmd =
      platform::get_env("ComSpec").value_or(platform::join_path(system_folder(), "System32\\cmd.exe"));
  if (!agent) return in_quotes(cmd);
  // The variable makes cmd leave the current folder out of its search for the agent's program.
  // There is no space before "&&" because it would become part of the value.
  return in_quotes(cmd) + " /k \"set NoDefaultCurrentDirectoryInExePath=1&& " + *agent + "\"";
}

std::expected<std::string, std::string> session_command_line(const std::optional<std::string>& shell,
                                                             const std::optional<std::string>& agent) {
  if (agent) {
    // The agent goes into the command line as it stands, without quotes, so it must be exactly one
    // of these two words.
    if (*agent != "claude" && *agent != "codex") return std::unexpected(std::string("unknown agent"));
    return default_shell_command_line(agent);
  }
  if (!shell) return default_shell_command_line(std::nullopt);
  // The key is matched against the shells present now, so one removed since it was chosen ends as
  // "unknown shell".
  for (const ShellEntry& e : find_shells()) {
    if (e.key != *shell) continue;
    if (e.key == "pwsh" || e.key == "powershell") return in_quotes(e.path) + " -NoLogo";
    if (e.key == "bash") return in_quotes(e.path) + " --login -i";
    return in_quotes(e.path);
  }
  return std::unexpected(std::string("unknown shell"));
}

std::optional<std::string> term_branch(std::string_view cwd) {
  constexpr std::size_t kMaxRead = 64 * 1024;
  if (is_network_path(cwd)) return std::nullopt;
  std::string folder(cwd);
  // For C:\repo\src this tries C:\repo\src\.git, then C:\repo\.git, and so on up to the root.
  for (;;) {
    const std::string dot_git = platform::join_path(folder, ".git");
    std::optional<std::string> head_file;
    if (const auto info = platform::file_info(dot_git)) {
      if (info->is_folder) {
        head_file = platform::join_path(dot_git, "HEAD");
      } else {
        const auto text = platform::read_file(dot_git, kMaxRead);
        // A link file that cannot be read or followed ends the search; a folder further up would
        // belong to another repository.
        if (!text) return std::nullopt;
        const auto dir = gitdir_of(*text);
        if (!dir) return std::nullopt;
        // A relative link such as ..\.git\modules\x counts from the folder that holds the link
        // file.
        head_file = platform::join_path(platform::join_path(folder, *dir), "HEAD");
      }
    }
    if (head_file) {
      // The first HEAD that can be read decides, even when it names no branch; one that cannot be
      // read lets the walk go on.
      if (const auto head = platform::read_file(*head_file, kMaxRead)) return branch_of_head(*head);
    }
    std::string parent = platform::parent_path(folder);
    // At the root the parent is empty or the folder itself, which would otherwise loop without
    // end.
    if (parent.empty() || parent == folder) return std::nullopt;
    folder = std::move(parent);
  }
}

}  // namespace velmoth
