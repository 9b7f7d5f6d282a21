// Process inspection for the agent features: one snapshot of all processes, another process's
// current folder and command line, and the small path and tree helpers the session scan, the
// agent search and the terminal's tab list share. Nothing here keeps state, logs or fails: every
// failure is an empty or absent result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmoth {

struct ProcessTableEntry {
  std::string image;  // the image's file name lower-cased by the full mapping ("claude.exe")
  std::uint32_t parent = 0;
};
// One snapshot: process id -> entry. Iteration order means nothing.
using ProcessTable = std::unordered_map<std::uint32_t, ProcessTableEntry>;

// One Toolhelp snapshot of all processes; an id met twice keeps the later entry. Empty when the
// snapshot cannot be taken.
ProcessTable process_snapshot();

// The current folder and command line the process holds in its own memory (the folder as a rule
// ends with "\"), both or none. None when the process cannot be opened for query and memory
// reads (rights 0x0410: gone, another user's, elevated) or a read fails. A string longer than
// 8192 bytes (4096 UTF-16 units), or of length 0, reads as an empty text, never cut.
struct ProcessParameters {
  std::string folder;
  std::string command_line;
};
std::optional<ProcessParameters> process_cwd_and_cmdline(std::uint32_t pid);

// The last name of a path: trailing "\" and "/" dropped, then what follows the last "\" or "/".
// "C:\work\repo\" -> "repo", "C:\" -> "C:", "" -> "".
std::string folder_name(std::string_view path);
// folder_name lower-cased by the full mapping.
std::string folder_name_lower(std::string_view path);
// The key two folders are compared by: "/" -> "\", trailing "\" removed, lower-cased by the full
// mapping. "C:/Work/Repo/" -> "c:\work\repo", "C:\" -> "c:".
std::string normalise_path_slashes(std::string_view path);

// Whether an entry of session_folders (folder text, Claude Code flag) has the flag and, as a key,
// the folder key given (already normalised by the caller).
bool same_process_path(bool is_claude, std::string_view folder_key,
                       const std::pair<std::string, bool>& entry);

// The children of each id of `level` in order, each child list in its order, without `root`.
// Lazy: next() gives one id at a time, none at the end. Holds references to its arguments.
class ProcessTreeIter {
 public:
  ProcessTreeIter(const std::vector<std::uint32_t>& level,
                  const std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>& children,
                  std::uint32_t root)
      : level_(level), children_(children), root_(root) {}
  std::optional<std::uint32_t> next();

 private:
  const std::vector<std::uint32_t>& level_;
  const std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>& children_;
  std::uint32_t root_;
  std::size_t at_ = 0;
  std::size_t child_ = 0;
};
inline ProcessTreeIter process_tree_iter(
    const std::vector<std::uint32_t>& level,
    const std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>& children, std::uint32_t root) {
  return ProcessTreeIter(level, children, root);
}

}  // namespace velmoth
