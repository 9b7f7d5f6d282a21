/*
 * Looks an icon up by case-folded path and, on a miss, has the shell's picture converted, all
 * under one lock.
 */
#include "platform/standin/desk/program_icons.hpp"

#include <map>
#include <mutex>

#include "base/text.hpp"
#include "platform/standin/shell_image_control.hpp"

namespace velmoth::platform::desk {

Hicon program_icon(const std::string& image) {
  static std::mutex mutex;
  static std::map<std::string, Hicon> icons;  // by folded program path
  std::lock_guard lock(mutex);
  const std::string key = fold_case(image);
  if (auto it = icons.find(key); it != icons.end()) return it->second;
  auto picture = shell_item_image(image, 32, kSIIGBF_BIGGERSIZEOK | kSIIGBF_ICONONLY);
  const Hicon icon = picture ? standin::icon_of_picture(*picture) : 0;
  // A failure is not stored, so the next call for that path tries again.
  if (icon != 0) icons[key] = icon;
  return icon;
}

}  // namespace velmoth::platform::desk
