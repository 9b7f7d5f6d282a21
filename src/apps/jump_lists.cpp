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
  // Another program's file: a link is followed, but only a regular file within the bound is read.
  const auto bytes = platform::read_file(path, kMaxJumpListBytes - 1, platform::Links::Follow);
  if (!bytes) return {};
  return pinned_paths_from_file(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
}

}  // namespace velmoth
