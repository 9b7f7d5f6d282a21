/*
 * Resolves the paths of the program's files from one folder picked per process. config_path() goes
 * through data_file(), which goes through data_folder(), and that runs choose_data_folder() on
 * first use and keeps the answer under a mutex. A folder that becomes set up during the run
 * therefore does not redirect later paths.
 */
#include "core/data_folder.hpp"

#include <mutex>
#include <optional>

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace velmoth {
namespace {

std::mutex g_folder_mutex;
std::optional<std::string> g_folder;

bool is_file(const std::string& path) {
  auto info = platform::file_info(path);
  return info && !info->is_folder;
}

}  // namespace

std::string appdata_dir() { return platform::get_env("APPDATA").value_or("."); }

// A data folder counts as set up once the migration marked it or the pages saved their
// configuration there.
bool folder_is_set_up(std::string_view folder) {
  return is_file(platform::join_path(folder, ".migrated")) ||
         is_file(platform::join_path(folder, "config.json"));
}

std::string choose_data_folder() {
  const std::string appdata = appdata_dir();
  std::string fresh = platform::join_path(appdata, kDataFolderName);
  std::string former = platform::join_path(appdata, kFormerDataFolderName);
  if (folder_is_set_up(fresh)) return fresh;
  // Reached only when the new folder holds neither marker file. The former folder merely has to
  // exist, so it still wins over a new folder that exists but is empty.
  if (!platform::is_folder(former)) return fresh;
  return former;
}

std::string data_folder() {
  std::lock_guard lock(g_folder_mutex);
  if (!g_folder) g_folder = choose_data_folder();
  return *g_folder;
}

void forget_data_folder_choice() {
  std::lock_guard lock(g_folder_mutex);
  g_folder.reset();
}

std::string config_path() { return data_file("config.json"); }

std::string data_file(std::string_view name) { return platform::join_path(data_folder(), name); }

std::string home_dir(std::string_view relative) {
  auto profile = platform::get_env("USERPROFILE");
  if (!profile) return std::string(relative);
  return platform::join_path(*profile, relative);
}

}  // namespace velmoth
