/*
 * Decides from an image path alone whether a window's process counts as an app. The path is
 * reduced to its lower-cased file name, which is then looked up in a fixed list of names that are
 * not apps. The folder plays no part in the answer.
 */
#include "core/process_names.hpp"

#include "base/text.hpp"

namespace velmoth {

std::string file_name_lower(std::string_view path) {
  // Whichever separator comes last wins, so mixed paths work. A path ending in one gives an empty
  // name: in "C:\Apps\" the cut is at 7, and substr(8) of 8 characters is empty, not an error.
  const auto cut = path.find_last_of("\\/");
  return lower_case(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool window_process_info(std::string_view path) {
  // Entries must be lower-case, since they are compared whole with a lower-cased name; "system"
  // does not match "system.exe".
  static constexpr std::string_view kNotApps[] = {"explorer.exe",
                                                  "csrss.exe",
                                                  "winlogon.exe",
                                                  "wininit.exe",
                                                  "smss.exe",
                                                  "services.exe",
                                                  "lsass.exe",
                                                  "svchost.exe",
                                                  "dwm.exe",
                                                  "sihost.exe",
                                                  "fontdrvhost.exe",
                                                  "ctfmon.exe",
                                                  "applicationframehost.exe",
                                                  "shellexperiencehost.exe",
                                                  "startmenuexperiencehost.exe",
                                                  "searchhost.exe",
                                                  "searchapp.exe",
                                                  "textinputhost.exe",
                                                  "lockapp.exe",
                                                  "shellhost.exe",
                                                  "widgets.exe",
                                                  "systemsettings.exe",
                                                  "runtimebroker.exe",
                                                  "taskhostw.exe",
                                                  "dllhost.exe",
                                                  "system",
                                                  "registry",
                                                  "velmoth.exe"};
  const std::string name = file_name_lower(path);
  // A path that could not be read arrives empty and so does not count as an app.
  if (name.empty()) return false;
  for (auto not_app : kNotApps)
    if (name == not_app) return false;
  return true;
}

}  // namespace velmoth
