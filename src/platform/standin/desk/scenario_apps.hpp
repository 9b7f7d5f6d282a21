// The apps part of a scenario: the Applications folder's items, shortcut files in the
// Start-menu and pinned-taskbar folders, and Explorer's virtual desktops with their names.
//
//   "apps": [{"id": "Vendor.Mail_abc!App", "name": "Mail"}],
//   "shortcuts": [{"folder": "pinned", "path": "Editor.lnk", "target": "C:\\...\\editor.exe",
//                  "args": "", "aumid": ""}],          // folder: common, programs or pinned
//   "desktops": {"count": 2, "current": 0, "names": ["Work", ""]}
//
// Shortcut files are written when the scenario is loaded, each only when no file is at its
// path yet (a user's own shortcuts are never replaced).
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/apps_folder.hpp"

namespace velmoth::platform::desk {

struct ScenarioShortcut {
  std::string folder;  // "common", "programs" or "pinned"
  std::string path;    // below that folder, backslash-separated
  std::string target, args, aumid;
};

struct ScenarioApps {
  std::vector<AppsFolderItem> items;
  std::vector<ScenarioShortcut> shortcuts;
  std::size_t desktops = 0;  // 0: the registry's own desktops stay
  std::size_t current_desktop = 0;
  std::vector<std::string> desktop_names;
};

// The sections of the scenario object `j`; the first problem as text. The desktops' registry
// values are added to `registry` (the scenario's seed).
std::optional<std::string> read_scenario_apps(const nlohmann::ordered_json& j, ScenarioApps& out,
                                              nlohmann::ordered_json& registry);
// The Applications folder's items and the shortcut files.
void apply_scenario_apps(const ScenarioApps& apps);

}  // namespace velmoth::platform::desk
