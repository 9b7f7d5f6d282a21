// The current user's start-at-sign-in Run values (the key kRunKey under HKEY_CURRENT_USER):
// string values whose data is a quoted command line. Used by the move of a former name's
// value at start and by start at sign-in's fall-back entry. Every call opens the key afresh;
// nothing is cached or logged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmoth {

inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The string value `name` (REG_SZ) under the Run key; none when the key or value is missing,
// of another type, or cannot be read.
std::optional<std::string> read_run_value(std::string_view name);
// Whether a string value `name` exists under the Run key.
bool run_value_exists(std::string_view name);
// Sets `name` (REG_SZ) to `exe_path` enclosed in double quotes (an empty path gives two quotes),
// creating the key when missing. False when the registry refused.
bool write_run_value(std::string_view name, std::string_view exe_path);
// Deletes `name`; a missing value or key counts as done. False only when the registry refused.
bool delete_run_value(std::string_view name);

}  // namespace velmoth
