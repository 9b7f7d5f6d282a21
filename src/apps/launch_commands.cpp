/*
 * Starts programs and opens files for the dock. Both commands first run the bar's
 * clear_keyboard_return hook, whatever happens afterwards. `launch` compares the path with two
 * addresses of our own, which are queued as tasks, and passes any other text to the shell.
 * `open_with_only` compares the file's ending and the program's name with two fixed lists before
 * it starts the program, and a refusal and a failed start end in the same log line.
 */
#include "apps/launch_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "base/text.hpp"
#include "core/core_services.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "platform/shell.hpp"

namespace velmoth {
namespace {

const Json kNull = nullptr;

// Accepts both kinds of slash: "C:\a/b.txt" gives "b.txt", and a path that ends in a separator
// gives an empty name.
std::string_view after_last_separator(std::string_view path) {
  const auto cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Matched as endings of a case-folded name, so an entry must be lower case and include its dot.
constexpr std::array<std::string_view, 32> kRiskyExtensions{
    ".exe",  ".lnk",        ".bat",  ".cmd",        ".ps1",          ".vbs",         ".js",        ".msi",
    ".com",  ".scr",        ".pif",  ".hta",        ".reg",          ".url",         ".wsf",       ".vbe",
    ".jse",  ".cpl",        ".msc",  ".msp",        ".psm1",         ".jar",         ".appref-ms", ".gadget",
    ".msix", ".msixbundle", ".appx", ".appxbundle", ".appinstaller", ".application", ".wsh",       ".scf"};
// Compared for equality with the whole case-folded file name, so entries must be lower case too.
constexpr std::array<std::string_view, 9> kScriptHosts{"cmd.exe",      "powershell.exe", "pwsh.exe",
                                                       "wscript.exe",  "cscript.exe",    "mshta.exe",
                                                       "rundll32.exe", "regsvr32.exe",   "msiexec.exe"};

// "a .txt file", or "a file with no extension" unless the extension is 1 to 8 ASCII letters or digits.
std::string describe_file(std::string_view name) {
  // The log gets only this description, never the file's name: "Notes.TXT" becomes "a .txt file".
  const auto dot = name.find_last_of('.');
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot + 1);
    // std::isalnum is undefined for negative values, hence the cast for bytes above 127.
    const bool plain = !ext.empty() && ext.size() <= 8 && std::all_of(ext.begin(), ext.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c));
    });
    if (plain) return fmt::format("a .{} file", ascii_lower(ext));
  }
  return "a file with no extension";
}

void clear_keyboard_return(const ServiceHooks& hooks) {
  if (auto& f = hooks.bar.clear_keyboard_return) f();
}

Outcome launch(const ServiceHooks& hooks, const std::string& path) {
  clear_keyboard_return(hooks);
  // The match is exact, case included. A hook that is not set still answers null, as a success.
  if (path == "velmoth:terminal") {
    if (hooks.shell.open_terminal) spawn_task(hooks.shell.open_terminal);
    return Answer(kNull);
  }
  if (path == "velmoth:settings") {
    if (hooks.shell.open_settings) spawn_task(hooks.shell.open_settings);
    return Answer(kNull);
  }
  if (auto r = platform::shell_open(path); !r) return std::unexpected(std::move(r.error()));
  return Answer(kNull);
}

}  // namespace

bool open_with_only(const ServiceHooks& hooks, std::string_view exe, std::string_view path) {
  clear_keyboard_return(hooks);
  // Windows ignores dots and spaces at the end of a file name, so they are removed before the
  // ending is compared: "run.exe. " is judged as "run.exe".
  std::string name = fold_case(after_last_separator(path));
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  const std::string exe_name = fold_case(after_last_separator(exe));
  const bool risky = std::any_of(kRiskyExtensions.begin(), kRiskyExtensions.end(),
                                 [&](auto e) { return name.ends_with(e); });
  const bool host = std::find(kScriptHosts.begin(), kScriptHosts.end(), exe_name) != kScriptHosts.end();
  bool opened = false;
  if (!risky && exe_name.ends_with(".exe") && !host) {
    constexpr int kShowNormal = 1;
    // The quotes keep a path with spaces together as one argument.
    const std::string quoted = fmt::format("\"{}\"", path);
    // ShellExecute reports success with a value above 32; lower values are error codes.
    opened = platform::shell_execute("open", exe, quoted, kShowNormal) > 32;
  }
  if (!opened) log_line(fmt::format("drop: {} not opened in {}", describe_file(name), exe_name));
  return opened;
}

void install_launch_commands(CommandHandlers& h) {
  h.launch = [](Call& call, LaunchArgs& a) { return launch(call.services().hooks, a.path); };
  h.open_with_only = [](Call& call, OpenWithOnlyArgs& a) -> Outcome {
    return Answer(Json(open_with_only(call.services().hooks, a.exe, a.path)));
  };
}

}  // namespace velmoth
