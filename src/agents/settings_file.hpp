// An agent's settings file on disk: read with its layout (settings_text.hpp) and written back
// in it, replaced as a whole by a rename so that a reader never sees half a file.
//
// Every failure is one error text for the user, worded for Claude Code's file; `for_codex`
// rewords it for Codex's.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "agents/settings_text.hpp"

namespace velmoth {

using EditResult = std::expected<void, std::string>;

// The largest settings file read (a larger one is refused as unreadable and left alone).
inline constexpr std::size_t kMaxSettingsBytes = 8u << 20;

// Reads the file (a link at the path is followed: the user's file may be one); a missing file
// reads as "{}". Errors: "Could not read Claude Code's settings.json: <why>" and "Claude Code's
// settings.json is not plain JSON (a comment or a typo?), so Larkspan left it alone. Fix it,
// then try again."
std::expected<SettingsFile, std::string> read_claude_settings(std::string_view path);

// Writes the file's bytes (settings_file_bytes) through write_file_atomic ("Could not write
// Claude Code's settings.json: <why>"), then reads the file back and answers its reading error,
// if any. A symbolic link at the path stays: the bytes replace the file it leads to (the
// temporary file beside that one), which must be a regular file inside the user's profile
// folder (USERPROFILE); else nothing is written and <why> is "its link does not lead to a file:
// <path>" or "its link leads outside the user's folder: <target>".
EditResult write_claude_settings(std::string_view path, const SettingsFile& file);

// Writes `bytes` to "<stem>.<pid>.tmp" beside `path` (the parent folders made first), then
// moves it over `path`; a failed move deletes the temporary file. The error is the system's.
EditResult write_file_atomic(std::string_view path, std::string_view bytes);

// A data file's JSON value (read without following a link, parsed as parse_settings_text), or
// nothing on any failure.
std::optional<Json> read_json_file(std::string_view path);

}  // namespace velmoth
