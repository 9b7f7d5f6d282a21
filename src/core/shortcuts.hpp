// Shortcuts (.lnk) as the apps service reads them: the target, the arguments and the app
// identity a shortcut holds, and the app record it makes. A shortcut that cannot be read gives
// empty fields, never an error; nothing is logged.
#pragma once

#include <optional>
#include <string>

namespace velmoth {

// What a shortcut holds; each field is empty when missing or unreadable.
struct ShortcutInfo {
  std::string target;
  std::string arguments;
  std::string aumid;
  std::string icon_location;  // the shortcut's own icon file; empty when it names none
};

// The app record of the apps service, as a shortcut fills it.
struct AppEntry {
  std::string name;
  std::string path;
  std::string exe;
  std::string aumid;
  std::string kind;
  std::optional<std::string> args;
};

// Both need COM initialised on the calling thread (a COM worker or a thread that did it).
ShortcutInfo read_shortcut(const std::string& path);
// The name is the file name without its extension; `exe` is the target when it ends in ".exe"
// (in any case).
AppEntry app_from_shortcut(const std::string& path);
// The same from what read_shortcut gave for that path.
AppEntry app_from_shortcut(const std::string& path, const ShortcutInfo& info);

}  // namespace velmoth
