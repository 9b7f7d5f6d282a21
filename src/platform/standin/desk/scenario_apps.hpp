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
#include <string_view>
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

// A file the scenario lays out on the simulated machine (a shortcut, a jump list, an editor's
// state), at a Windows path, made with its folders unless a file is there already (a user's own
// is never replaced). Never written through a link at the path. Written without waiting for the
// disk: these are the machine's files from before the program ran, and a fresh user's first
// start would otherwise wait for a dozen flushes before its first window. False when nothing
// was written.
bool lay_out_machine_file(const std::string& path, std::string_view bytes);
// A shortcut file laid out the same way, as the shell link object writes one.
bool lay_out_shortcut(const std::string& path, std::string_view target, std::string_view args = {},
                      std::string_view aumid = {});

}  // namespace velmoth::platform::desk
