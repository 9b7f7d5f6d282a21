// An agent's settings file (Claude Code's settings.json, Codex's hooks.json) read as strict JSON
// together with its layout, and written back in that layout, so that an edit changes nothing
// of the user's file but the members it touches.
//
// - Reading refuses whatever is not strict JSON (comments, trailing commas, duplicate keys,
//   invalid UTF-8): such a file must never be written. A missing file reads as "{}".
// - Objects keep their members in file order; a number is kept as it was parsed. A number whose
//   text a double cannot hold (an integer beyond 64 bits, a decimal with more digits than a
//   double keeps) is kept as its own text and written back verbatim; every other number is
//   written from its value (1.50 comes back as 1.5, 1e3 as 1000.0).
// - The writer puts each member and element on its own line, indented by the file's own unit,
//   with the file's line ends and final line feed.
//
// Every failure is one error text for the user, worded for Claude Code's file; `for_codex`
// rewords it for Codex's.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace velmoth {

using EditResult = std::expected<void, std::string>;

struct SettingsFile {
  Json value;                // kept numbers are binary values of subtype kVerbatimNumber
  std::string indent = "  ";  // one level of indentation
  bool final_newline = false;
  bool crlf = false;
  bool exists = false;  // the file was there when read
};

// The subtype of a binary value that holds a number's own text.
inline constexpr std::uint64_t kVerbatimNumber = 0x4e;

// The largest settings file read (a larger one is refused as unreadable and left alone).
inline constexpr std::size_t kMaxSettingsBytes = 8u << 20;

// Parses a settings text: leading byte-order marks dropped, strict JSON, numbers kept as
// above. The error is the reader's own text.
std::expected<Json, std::string> parse_settings_text(std::string_view text);

// Reads the file (a link at the path is followed: the user's file may be one). Errors:
// "Could not read Claude Code's settings.json: <why>" and "Claude Code's settings.json is not
// plain JSON (a comment or a typo?), so Larkspan left it alone. Fix it, then try again."
std::expected<SettingsFile, std::string> read_claude_settings(std::string_view path);

// The value in the layout (no final line feed, no CRLF applied): `indent` empty writes compact
// JSON (no white space).
std::string settings_text(const Json& value, std::string_view indent);

// Writes `file.value` in the file's layout through write_file_atomic ("Could not write Claude
// Code's settings.json: <why>"), then reads the file back and answers its reading error, if any.
EditResult write_claude_settings(std::string_view path, const SettingsFile& file);

// Writes `bytes` to "<stem>.<pid>.tmp" beside `path` (the parent folders made first), then
// moves it over `path`; a failed move deletes the temporary file. The error is the system's.
EditResult write_file_atomic(std::string_view path, std::string_view bytes);

// A data file's JSON value (read without following a link, parsed as parse_settings_text), or
// nothing on any failure.
std::optional<Json> read_json_file(std::string_view path);

// The text with every "Claude Code's settings.json" turned into "Codex's hooks.json".
std::string for_codex(std::string_view text);

}  // namespace velmoth
