// Windows-form paths. The system handles paths as Windows writes them ("C:\Users\me\x.json",
// backslashes, drive letters, UNC roots) in plain std::string values; only the platform turns
// them into host paths, at the boundary.
//
// Mapping (both directions):
//   C:\x\y             <-> /x/y                                  (drive C: is the host root)
//   D:\x               <-> <machine>/drives/d/x                  (any other drive letter)
//   \\server\share\x   <-> <machine>/unc/server/share/x
//   \x\y (no drive)     -> /x/y                                   (the current drive is C:)
//   relative a\b       <-> a/b                                   (relative to the working folder)
// A "\\?\" prefix ("\\?\C:\x", "\\?\UNC\server\share") is dropped. Both '\' and '/' are read
// as separators in Windows-form input, as Windows does. Host names stay case-sensitive.
#pragma once

#include <string>
#include <string_view>

namespace velmoth::platform {

std::string to_host_path(std::string_view windows_path);
std::string to_windows_path(std::string_view host_path);

// "C:\a" + "b" -> "C:\a\b"; an empty folder gives the name alone; an absolute name wins.
std::string join_path(std::string_view folder, std::string_view name);
// The folder part: "C:\a\b.json" -> "C:\a"; "C:\a" -> "C:\"; "b.json" -> "" (no parent).
std::string parent_path(std::string_view path);
// The last component: "C:\a\b.json" -> "b.json"; "" when the path ends in a root or "..".
std::string file_name(std::string_view path);
// True for "C:\...", "\\server\share\..." and "\..." forms.
bool is_absolute_path(std::string_view path);
// Compares two Windows-form paths component by component: separators of either kind and
// repeated separators do not matter, "." components are skipped; drive letters compare
// without case, everything else exactly.
bool same_path(std::string_view a, std::string_view b);

}  // namespace velmoth::platform
