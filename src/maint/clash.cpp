/*
 * Finds rival taskbar tools and warns about them. clash_scan collects lower-cased names of running
 * executables and of registry keys, and clash_match_tool holds each table row against both lists;
 * the entries found can then become JSON, a log line and a notice. No result is cached, so a scan
 * shows the state of that moment.
 */
#include "maint/clash.hpp"

#include <algorithm>
#include <array>

#include "base/log.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "core/notices.hpp"
#include "platform/processes_view.hpp"
#include "platform/registry.hpp"

namespace velmoth {
namespace {

// Executables and key words must be lower case, since the scan lower-cases what it finds and the
// comparisons are case-sensitive. A row with no executables can be found installed but never
// running.
const std::array<ToolRow, 6> kTools = {{
    {"Seelen UI", {"seelen-ui.exe"}, "seelen"},
    {"Windhawk", {"windhawk.exe"}, "windhawk"},
    {"StartAllBack", {"startallbackcfg.exe"}, "startallback"},
    {"ExplorerPatcher", {}, "explorerpatcher"},
    {"Start11", {"start11svc.exe", "start11_64.exe"}, "start11"},
    {"Tessoli", {"tessoli.exe"}, "tessoli"},
}};

constexpr std::string_view kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr std::string_view kUninstallWow =
    "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Appends the names of the key's direct sub-keys, not the values inside them. The first failed
// enumeration ends the loop, be it the end of the list or an error, and the key is closed either
// way.
void add_sub_keys(platform::Hkey root, std::string_view path, std::vector<std::string>& out) {
  platform::Hkey key = 0;
  if (platform::reg_open_key(root, path, platform::kKEY_READ, &key) != platform::kERROR_SUCCESS) return;
  for (std::uint32_t i = 0;; ++i) {
    std::string name;
    if (platform::reg_enum_key(key, i, &name) != platform::kERROR_SUCCESS) break;
    out.push_back(lower_case(name));
  }
  platform::reg_close_key(key);
}

// Needs at least one name, as back() on an empty vector is undefined; clash_notice_line returns
// before calling it with none. Three names read "A, B and C".
std::string names_text(const std::vector<std::string>& names) {
  if (names.size() == 1) return names[0];
  std::string out;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) out += (i ? ", " : "") + names[i];
  return out + " and " + names.back();
}

}  // namespace

std::span<const ToolRow> clash_tools() { return kTools; }

std::optional<ClashEntry> clash_match_tool(const ToolRow& tool, const std::vector<std::string>& running,
                                           const std::vector<std::string>& installed) {
  const bool runs = std::any_of(tool.executables.begin(), tool.executables.end(), [&](std::string_view exe) {
    return std::find(running.begin(), running.end(), exe) != running.end();
  });
  const bool there = std::any_of(installed.begin(), installed.end(), [&](const std::string& name) {
    return name.find(tool.key_word) != std::string::npos;
  });
  if (!runs && !there) return std::nullopt;
  return ClashEntry{std::string(tool.name), runs};
}

std::vector<ClashEntry> clash_scan() {
  std::vector<std::string> running;
  if (const auto snapshot = platform::toolhelp_process_snapshot())
    for (const auto& p : *snapshot) running.push_back(ascii_lower(p.exe_file));
  std::vector<std::string> installed;
  add_sub_keys(platform::kHKEY_CURRENT_USER, kUninstall, installed);
  add_sub_keys(platform::kHKEY_LOCAL_MACHINE, kUninstall, installed);
  add_sub_keys(platform::kHKEY_LOCAL_MACHINE, kUninstallWow, installed);
  // This tool's own settings key counts as a sign of it too. The name added must contain that
  // row's key word, or the match below would miss it.
  platform::Hkey patcher = 0;
  if (platform::reg_open_key(platform::kHKEY_CURRENT_USER, "Software\\ExplorerPatcher", platform::kKEY_READ,
                             &patcher) == platform::kERROR_SUCCESS) {
    installed.emplace_back("explorerpatcher");
    platform::reg_close_key(patcher);
  }
  std::vector<ClashEntry> found;
  for (const ToolRow& tool : kTools)
    if (auto entry = clash_match_tool(tool, running, installed)) found.push_back(std::move(*entry));
  return found;
}

Json clashes_json(const std::vector<ClashEntry>& found) {
  Json out = Json::array();
  for (const auto& e : found) {
    Json item = Json::object();
    item["name"] = e.name;
    item["running"] = e.running;
    out.push_back(std::move(item));
  }
  return out;
}

std::string clash_notice_line(const std::vector<ClashEntry>& all, bool setup_due) {
  std::vector<std::string> chosen;
  // Unless setup_due is set, only running tools are chosen: a single tool that is installed but
  // idle gives an empty line then, and the "is installed" form with setup_due.
  for (const auto& e : all)
    if (setup_due || e.running) chosen.push_back(e.name);
  if (chosen.empty()) return {};
  const bool any_running = std::any_of(all.begin(), all.end(), [](const ClashEntry& e) { return e.running; });
  const std::string names = names_text(chosen);
  const char* verb = chosen.size() == 1 ? "is" : "are";
  if (any_running)
    return names + " " + verb + " also running. Two tools that hide the taskbar will fight. Quit one.";
  return names + " " + verb + " installed. Two tools that hide the taskbar will fight if both run. Use one.";
}

void run_clash_pass(const std::vector<ClashEntry>& found, bool setup_due) {
  if (found.empty()) return;
  std::string list;
  for (const auto& e : found) list += (list.empty() ? "" : ", ") + e.name + (e.running ? " (running)" : "");
  log_line("clash: " + list);
  const std::string line = clash_notice_line(found, setup_due);
  if (line.empty()) return;
  const std::string folder = data_folder();
  // A notice already waiting is left in place, so this clash is then told by the log line alone.
  if (read_notice_file(folder, false)) return;
  write_notice_file(folder, Notice{"shell_clash", NoticeCause::user, line, NoticeFix{}});
}

}  // namespace velmoth
