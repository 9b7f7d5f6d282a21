#include "core/core_commands.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "core/commands.hpp"
#include "core/config.hpp"
#include "core/data_folder.hpp"
#include "core/log.hpp"
#include "core/notices.hpp"
#include "core/prefs.hpp"
#include "core/runtime.hpp"
#include "core/service_hooks.hpp"
#include "core/shell_commands.hpp"
#include "core/win32_util.hpp"
#include "platform/shell.hpp"

namespace velmoth {
namespace {

const Json kNull = nullptr;

// A body that answers JSON or an error text.
Outcome from(std::expected<Json, std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return Answer(std::move(*r));
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view after_last_separator(std::string_view path) {
  const auto cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

constexpr std::array<std::string_view, 32> kRiskyExtensions{
    ".exe", ".lnk", ".bat", ".cmd", ".ps1", ".vbs", ".js", ".msi", ".com", ".scr", ".pif",
    ".hta", ".reg", ".url", ".wsf", ".vbe", ".jse", ".cpl", ".msc", ".msp", ".psm1", ".jar",
    ".appref-ms", ".gadget", ".msix", ".msixbundle", ".appx", ".appxbundle", ".appinstaller",
    ".application", ".wsh", ".scf"};
constexpr std::array<std::string_view, 9> kScriptHosts{"cmd.exe", "powershell.exe", "pwsh.exe", "wscript.exe", "cscript.exe",
                                                       "mshta.exe", "rundll32.exe", "regsvr32.exe", "msiexec.exe"};

// "a .txt file", or "a file with no extension" unless the extension is 1 to 8 ASCII letters or digits.
std::string describe_file(std::string_view name) {
  const auto dot = name.find_last_of('.');
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot + 1);
    const bool plain = !ext.empty() && ext.size() <= 8 &&
                       std::all_of(ext.begin(), ext.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    if (plain) return fmt::format("a .{} file", lower_ascii(ext));
  }
  return "a file with no extension";
}

void clear_keyboard_return() {
  if (auto& f = service_hooks().bar.clear_keyboard_return) f();
}

Outcome launch(const std::string& path) {
  clear_keyboard_return();
  auto& shell = service_hooks().shell;
  if (path == "velmoth:terminal") {
    if (shell.open_terminal) spawn_task(shell.open_terminal);
    return Answer(kNull);
  }
  if (path == "velmoth:settings") {
    if (shell.open_settings) spawn_task(shell.open_settings);
    return Answer(kNull);
  }
  if (auto r = shell_open(path); !r) return std::unexpected(std::move(r.error()));
  return Answer(kNull);
}

Json set_mode_rules(bool on) {
  auto& rules = mode_rules();
  rules.on.store(on);
  std::lock_guard lock(rules.mutex);
  rules.last_app.clear();
  if (!on) return kNull;
  auto& fg = service_hooks().bar.foreground_app;
  auto app = fg ? fg() : std::nullopt;
  if (!app || app->empty()) return kNull;
  rules.last_app = *app;
  return Json(*app);
}

}  // namespace

ModeRules& mode_rules() {
  static ModeRules rules;
  return rules;
}

bool open_with_only(std::string_view exe, std::string_view path) {
  clear_keyboard_return();
  std::string name = lower_ascii(after_last_separator(path));
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  const std::string exe_name = lower_ascii(after_last_separator(exe));
  const bool risky = std::any_of(kRiskyExtensions.begin(), kRiskyExtensions.end(), [&](auto e) { return name.ends_with(e); });
  const bool host = std::find(kScriptHosts.begin(), kScriptHosts.end(), exe_name) != kScriptHosts.end();
  bool opened = false;
  if (!risky && exe_name.ends_with(".exe") && !host) {
    constexpr int kShowNormal = 1;
    const std::string quoted = fmt::format("\"{}\"", path);
    opened = platform::shell_execute("open", exe, quoted, kShowNormal) > 32;
  }
  if (!opened) log_line(fmt::format("drop: {} not opened in {}", describe_file(name), exe_name));
  return opened;
}

void install_core_commands() {
  auto& h = command_handlers();

  h.log = [](Call&, LogArgs& a) -> Outcome {
    log_line(a.msg);
    return Answer(kNull);
  };
  h.load_config = [](Call&, LoadConfigArgs&) { return from(load_config_command()); };
  h.save_config = [](Call& call, SaveConfigArgs& a) -> Outcome {
    auto label = calling_window(call);
    if (!label) return std::unexpected(std::move(label.error()));
    return from(save_config_command(*label, a.cfg, a.full));
  };
  h.set_prefs = [](Call&, SetPrefsArgs& a) { return from(set_prefs_command(a.prefs)); };

  h.open_url = [](Call&, OpenUrlArgs& a) -> Outcome {
    open_url_command(a.url);
    return Answer(kNull);
  };
  h.focus_top = [](Call& call, FocusTopArgs&) -> Outcome {
    auto label = calling_window(call);
    if (!label) return std::unexpected(std::move(label.error()));
    focus_top_command(*label);
    return Answer(kNull);
  };
  h.quit = [](Call&, QuitArgs&) -> Outcome {
    quit_command();
    return Answer(kNull);
  };
  h.lock_pc = [](Call&, LockPcArgs&) -> Outcome {
    lock_pc_command();
    return Answer(kNull);
  };
  h.display_name = [](Call&, DisplayNameArgs&) -> Outcome { return Answer(display_name_command()); };
  h.open_data_folder = [](Call&, OpenDataFolderArgs&) -> Outcome {
    open_data_folder_command();
    return Answer(kNull);
  };

  h.error_notice = [](Call&, ErrorNoticeArgs& a) -> Outcome {
    auto n = read_notice_file(data_folder(), a.clear);
    return Answer(n ? notice_json(*n) : kNull);
  };
  h.update_reason_cmd = [](Call&, UpdateReasonCmdArgs& a) -> Outcome { return Answer(notice_json(update_notice(a.err))); };
  h.status_flag = [](Call&, StatusFlagArgs& a) -> Outcome {
    auto n = notice_catalogue(a.code, a.detail);
    if (!n) return Answer(kNull);
    Json j = notice_json(*n);
    set_status(std::move(*n));
    return Answer(std::move(j));
  };
  h.status_clear = [](Call&, StatusClearArgs& a) -> Outcome {
    clear_status(a.code);
    return Answer(kNull);
  };
  h.status_list = [](Call&, StatusListArgs&) -> Outcome { return Answer(status_list_json()); };
  h.status_retry = [](Call&, StatusRetryArgs& a) -> Outcome {
    if (auto event = retry_event_for(a.code)) outlet_emit_all(*event, kNull);
    return Answer(kNull);
  };

  // Handled by the dispatcher itself.
  h.launch = [](Call&, LaunchArgs& a) { return launch(a.path); };
  h.dnd_open = [](Call&, DndOpenArgs&) -> Outcome {
    (void)shell_open("ms-settings:notifications");
    return Answer(kNull);
  };
  h.open_with_only = [](Call&, OpenWithOnlyArgs& a) -> Outcome { return Answer(Json(open_with_only(a.exe, a.path))); };
  h.set_mode_rules = [](Call&, SetModeRulesArgs& a) -> Outcome { return Answer(set_mode_rules(a.on)); };
}

}  // namespace velmoth
