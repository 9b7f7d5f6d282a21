// The recent folders, workspaces and files that three code editors keep in their own settings
// store (`storage.json` under %APPDATA%\<editor>\User\globalStorage). An app without recent
// documents in Windows' lists gets these when it is one of the editors. The file is outside
// input: a missing, unreadable, oversized or malformed file, or a value of the wrong shape,
// gives fewer or no items, never an error; nothing is logged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/recent_files.hpp"

namespace velmoth {

inline constexpr std::size_t kMaxEditorItems = 8;
inline constexpr std::uint64_t kMaxEditorStorageBytes = 32ull << 20;

// The Windows path of a file URI ("file:///c%3A/x" -> "C:\x", "file://server/share/x" ->
// "\\server\share\x") or of a URI path ("/d:/src" -> "D:\src"); none for other schemes, a
// "file:" without "//", a local path without a drive letter, or a path that does not decode
// to UTF-8.
std::optional<std::string> file_uri_to_path(std::string_view text);

// The editor's history for the executable `exe` ("code.exe", "cursor.exe", "code -
// insiders.exe", case ignored): folders and workspaces first, then files, at most 8 items,
// one per path (ASCII case ignored). Empty for any other executable.
std::vector<RecentItem> editor_history(std::string_view exe);

}  // namespace velmoth
