// Where the program's files live: the per-user data folder (VelMoth under APPDATA, or the
// former install's Tovik until it has been migrated), the paths of data files in it, and the
// user's home folder. All paths are Windows-form strings (platform/paths.hpp).
#pragma once

#include <string>
#include <string_view>

namespace velmoth {

// The folder names under APPDATA: the data folder, and the former install's.
inline constexpr std::string_view kDataFolderName = "VelMoth";
inline constexpr std::string_view kFormerDataFolderName = "Tovik";

// APPDATA, or "." when it is not set.
std::string appdata_dir();
// Whether `folder` has been set up: it holds a file ".migrated" or a file "config.json" (a
// folder of either name does not count).
bool folder_is_set_up(std::string_view folder);

// The data folder, chosen on the first call and fixed for the rest of the process; each
// caller gets its own copy. Never fails; nothing is created.
std::string data_folder();
// Chooses afresh from the environment and the folders on disk (what the first
// data_folder() call uses).
std::string choose_data_folder();
// Tests only: the next data_folder() call chooses again.
void forget_data_folder_choice();

// The data folder joined with "config.json".
std::string config_path();
// A data file: the data folder joined with `name` (a sibling of config.json).
std::string data_file(std::string_view name);
// `relative` under USERPROFILE; `relative` alone when USERPROFILE is not set.
std::string home_dir(std::string_view relative);

}  // namespace velmoth
