// The tray list the dock shows, made from the tray entry table: one item per entry that has a
// picture and is not hidden, in the table's order, with the owning program's path and display
// name (read once per owner window and kept in the owner cache). Also the two routines that give
// a running program a display name, which other parts of the program use too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "tray/tray_entries.hpp"

namespace velmoth {

// The trimmed FileDescription of the executable's version resource, trying the languages it
// lists, then US English in Unicode and in the Western code page; none when no value is there.
std::optional<std::string> exe_file_description(const std::string& path);

// A display name from the executable's file name: ".exe" or ".EXE" dropped, the words split at
// "_", "-", "." and blanks, each word's first character upper-cased, joined with one blank
// (C:\Tools\my_app-beta.exe gives "My App Beta").
std::string name_from_exe_path(std::string_view path);

// The tray list: [{key, tip, icon, attn, exe, name}]. Caller holds the table lock; the owner
// cache's lock is taken inside.
Json tray_items(TrayState& s);

// How a new tray list differs from the one last sent: not at all, only in tips (sent only while
// a screen reader is on), or in what the dock shows.
enum class TrayListChange { none, tips_only, shown };
TrayListChange compare_tray_lists(const std::optional<Json>& last, const Json& now);

}  // namespace velmoth
