#include "apps/jump_lists.hpp"

#include "apps/jump_list_reader.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace velmoth {

std::string recent_folder() {
  return platform::join_path(platform::get_env("APPDATA").value_or(""), "Microsoft\\Windows\\Recent");
}

std::string jump_list_folder() { return platform::join_path(recent_folder(), "AutomaticDestinations"); }

std::vector<std::string> jump_list_pinned(std::string_view app_id) {
  const std::string path = platform::join_path(jump_list_folder(), jump_list_file_name(app_id));
  // The size is asked first so that a huge file is never read into memory.
  const auto info = platform::file_info(path);
  if (!info || info->is_folder || info->size >= kMaxJumpListBytes) return {};
  const auto bytes = platform::read_file(path);
  if (!bytes || bytes->size() >= kMaxJumpListBytes) return {};
  return pinned_paths_from_file(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
}

}  // namespace velmoth
