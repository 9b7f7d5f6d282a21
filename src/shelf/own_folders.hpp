// Where the program keeps the files it makes for the user: the known folders it builds on, its
// own folder inside one of them (the former product's folder while only that exists), and the
// folder pictures from the browser are saved to. Every function resolves afresh and creates
// nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/known_folders.hpp"

namespace velmoth::shelf {

// A drive or network prefix followed by a root: "C:\Notes", "\\server\share\x".
bool is_full_windows_path(std::string_view path);

// SHGetKnownFolderPath with no flags and no token; none on any failure.
std::optional<std::string> known_folder_path(platform::KnownFolder folder);

// base\Larkspan, or base\Brisleaf when that older folder is a folder and base\Larkspan does not
// exist.
std::string product_folder(std::string_view base);

// A known folder for the user's files: the known folder, else %USERPROFILE%\<name>, else the
// relative path <name>.
std::string user_folder(platform::KnownFolder folder, std::string_view name);

// One plain read of config.json (no retries, no store rules): the text value of `key` at its top
// level, trimmed of white space; none when the file cannot be read or parsed, or the key is not
// text.
std::optional<std::string> config_text(std::string_view key);

// The folder for pictures from the browser: `browserFolder` of config.json when it is an
// absolute path that is not a device or verbatim path, else product_folder(Pictures). Never
// fails.
std::string browser_folder();

}  // namespace velmoth::shelf
