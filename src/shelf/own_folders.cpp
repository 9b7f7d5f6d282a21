/*
 * Works out which folders the user's files go to and reads single text settings from config.json.
 * browser_folder joins the two: it takes the configured path if that passes the checks, and
 * otherwise goes through user_folder and product_folder.
 */
#include "shelf/own_folders.hpp"

#include "base/json.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace velmoth::shelf {
namespace {

// config.json is small; a larger file is not read.
constexpr std::size_t kConfigLimit = 16 * 1024 * 1024;

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool is_full_windows_path(std::string_view path) {
  // "C:\" is the shortest match. "C:notes" fails because it depends on the drive's current folder.
  if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':' && is_separator(path[2]))
    return true;
  // \\server\share...
  if (path.size() >= 5 && is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2])) {
    const auto sep = path.find_first_of("\\/", 2);
    return sep != std::string_view::npos && sep + 1 < path.size() && !is_separator(path[sep + 1]);
  }
  return false;
}

std::optional<std::string> known_folder_path(platform::KnownFolder folder) {
  auto path = platform::known_folder_path(folder);
  if (!path || path->empty()) return std::nullopt;
  return *path;
}

std::string product_folder(std::string_view base) {
  const std::string fresh = platform::join_path(base, "Larkspan");
  const std::string old = platform::join_path(base, "Brisleaf");
  // The older folder is used only while it stands alone; with both or neither present the newer
  // name wins.
  if (platform::is_folder(old) && !platform::path_exists(fresh)) return old;
  return fresh;
}

std::string user_folder(platform::KnownFolder folder, std::string_view name) {
  // The qualifier is needed: the argument's type belongs to `platform`, so a plain call would also
  // find the function of that name there.
  if (auto path = shelf::known_folder_path(folder)) return *path;
  if (auto profile = platform::get_env("USERPROFILE"); profile && !profile->empty())
    return platform::join_path(*profile, name);
  return std::string(name);
}

std::optional<std::string> config_text(std::string_view key) {
  auto text = platform::read_text_file(config_path(), kConfigLimit);
  if (!text) return std::nullopt;
  // With exceptions off, broken JSON yields a discarded value, which the object check below turns
  // into none.
  const Json parsed = Json::parse(*text, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  const auto it = parsed.find(std::string(key));
  if (it == parsed.end() || !it->is_string()) return std::nullopt;
  // A blank setting comes back as an empty string, not none, so callers have to test for both.
  return std::string(trim_white_space(it->get<std::string>()));
}

std::string browser_folder() {
  if (auto chosen = config_text("browserFolder"); chosen && !chosen->empty()) {
    // These prefixes need their own test, since "\\?\C:\x" would pass as a server "?" with a share
    // "C:".
    const bool device =
        chosen->size() >= 4 && (chosen->starts_with("\\\\.\\") || chosen->starts_with("\\\\?\\"));
    if (!device && is_full_windows_path(*chosen)) return *chosen;
  }
  return product_folder(user_folder(platform::KnownFolder::Pictures, "Pictures"));
}

}  // namespace velmoth::shelf
