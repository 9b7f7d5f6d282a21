// The recent-documents part of a scenario: shortcuts in the Recent folder (newest first), the
// shell's jump lists with their pinned paths, the per-app document lists, and code editors'
// own history files.
//
//   "recent": {
//     "links": [{"name": "Report.docx.lnk", "target": "\\\\server\\team\\Report.docx"}],
//     "jump_lists": [{"app_id": "Vendor.Editor", "version": 4, "pins": ["C:\\x\\plan.md"]}],
//     "documents": [{"app_id": "C:\\Windows\\System32\\notepad.exe", "recent": ["..."],
//                    "frequent": ["..."]}],
//     "editors": [{"folder": "Code", "storage": {"openedPathsList": {...}}}]
//   }
//
// Files (links, jump lists, %APPDATA%\<folder>\User\globalStorage\storage.json) are written
// when the scenario is loaded, each only when no file is at its path yet; the links get
// last-write times one minute apart, the first newest. The document lists replace the shell's.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velmoth::platform::desk {

struct ScenarioRecent {
  struct Link {
    std::string name, target;
  };
  struct JumpList {
    std::string app_id;
    std::uint32_t version = 4;
    std::vector<std::string> pins;
  };
  struct Documents {
    std::string app_id;
    std::vector<std::string> recent, frequent;
  };
  struct Editor {
    std::string folder;
    nlohmann::ordered_json storage;
  };
  std::vector<Link> links;
  std::vector<JumpList> jump_lists;
  std::vector<Documents> documents;
  std::vector<Editor> editors;
};

// The section of the scenario object `j`; the first problem as text.
std::optional<std::string> read_scenario_recent(const nlohmann::ordered_json& j, ScenarioRecent& out);
void apply_scenario_recent(const ScenarioRecent& recent);

}  // namespace velmoth::platform::desk
