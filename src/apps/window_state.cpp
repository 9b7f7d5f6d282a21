/*
 * Keeps two process-wide atomic window handles, 0 until one is stored, and judges by an image's
 * file name whether its process may be ended.
 */
#include "apps/window_state.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace velmoth {

std::atomic<platform::Hwnd>& active_window() {
  static std::atomic<platform::Hwnd> handle{0};
  return handle;
}

std::atomic<platform::Hwnd>& return_window() {
  static std::atomic<platform::Hwnd> handle{0};
  return handle;
}

std::string file_name_lower(std::string_view path) {
  const auto cut = path.find_last_of("\\/");
  return lower_case(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool window_process_info(std::string_view image_path) {
  const std::string name = file_name_lower(image_path);
  // An empty path answers false, and a protected name matches only if listed in lower case.
  return !name.empty() && std::ranges::find(kProtectedProcessNames, name) == kProtectedProcessNames.end();
}

}  // namespace velmoth
