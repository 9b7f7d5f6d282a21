// An agent's settings file (Claude Code's settings.json, Codex's hooks.json) as text: read as
// strict JSON together with its layout, and written back in that layout, so that an edit changes
// nothing of the user's file but the members it touches.
//
// - Reading refuses whatever is not strict JSON (comments, trailing commas, duplicate keys,
//   invalid UTF-8, a number out of a double's range); leading byte-order marks are dropped.
// - Objects keep their members in file order; a number is kept as it was parsed. A number whose
//   text a double cannot hold (an integer beyond 64 bits, a decimal with more digits than a
//   double keeps) is kept as its own text and written back verbatim; every other number is
//   written from its value (1.50 comes back as 1.5, 1e3 as 1000.0).
// - The layout: `indent` is the leading run of blanks and tabs of the first indented line (one
//   tab when the run begins with a tab), two blanks when no line is indented; `final_newline`
//   when the text ends with a line feed; `crlf` when it holds a carriage return and line feed.
// - The writer puts each member and element on its own line, indented by the file's unit, a
//   colon and a blank after a name, "{}" and "[]" for empty ones, strings escaped only where
//   JSON requires it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace velmoth {

struct SettingsFile {
  Json value;                 // kept numbers are binary values of subtype kVerbatimNumber
  std::string indent = "  ";  // one level of indentation
  bool final_newline = false;
  bool crlf = false;
  bool exists = false;  // the file was there when read
};

// The subtype of a binary value that holds a number's own text.
inline constexpr std::uint64_t kVerbatimNumber = 0x4e;

// The value of a settings text, numbers kept as above; the error is the reader's own text.
std::expected<Json, std::string> parse_settings_text(std::string_view text);
// The value and the layout of a settings text (`exists` left false).
std::expected<SettingsFile, std::string> parse_settings_file(std::string_view text);

// The value written with `indent` as the unit (no final line feed); `indent` empty writes
// compact JSON (no white space).
std::string settings_text(const Json& value, std::string_view indent);
// The file's bytes: settings_text, then the final line feed and CRLF line ends when the layout
// has them.
std::string settings_file_bytes(const SettingsFile& file);

// The text with every "Claude Code's settings.json" turned into "Codex's hooks.json".
std::string for_codex(std::string_view text);

}  // namespace velmoth
