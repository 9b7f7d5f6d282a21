// Other taskbar tools that clash with the program: six known tools, found by their uninstall
// entries' key names (HKCU and HKLM Uninstall, HKLM's WOW6432Node Uninstall, and HKCU's
// Software\ExplorerPatcher key) and by their running executables. The thread velmoth-clash
// logs what one pass found and leaves a notice; shell_clashes answers the list for the About tab.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace velmoth {

struct ToolRow {
  std::string_view name;
  std::vector<std::string_view> executables;  // lower case
  std::string_view key_word;                  // lower case
};
std::span<const ToolRow> clash_tools();

struct ClashEntry {
  std::string name;
  bool running = false;
  bool operator==(const ClashEntry&) const = default;
};

// The tool runs when one of its executables equals a running image name (lower case); it is
// installed when its key word occurs in one of the installed names (lower case).
std::optional<ClashEntry> clash_match_tool(const ToolRow& tool, const std::vector<std::string>& running,
                                           const std::vector<std::string>& installed);

// The tools found now, in table order. Places that cannot be read find nothing.
std::vector<ClashEntry> clash_scan();

// shell_clashes' answer: [{"name","running"}...].
Json clashes_json(const std::vector<ClashEntry>& found);

// The notice line for the chosen entries, "running" form when any entry of `all` runs; empty
// when none is chosen.
std::string clash_notice_line(const std::vector<ClashEntry>& all, bool setup_due);

// One pass of velmoth-clash: the log line "clash: {list}" and, unless a notice is pending in the
// data folder, the notice "shell_clash" (cause user, no fix).
void run_clash_pass(const std::vector<ClashEntry>& found, bool setup_due);

}  // namespace velmoth
