/*
 * Acts on other programs' windows and processes for the dock: focusing, minimising, closing,
 * system-menu commands, ending processes, and starting programs or opening files.
 * install_window_commands binds these functions to the page's commands. They share two stored
 * handles, the active window and the return window. Activating a window, sending it a system
 * command or launching something clears the return window first, so a later kb_return cannot pull
 * the focus back to a window the user has moved on from.
 */
#include "apps/window_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "apps/window_state.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/com_workers.hpp"
#include "core/core_services.hpp"
#include "core/process_identity.hpp"
#include "core/process_names.hpp"
#include "core/runtime.hpp"
#include "core/shell_commands.hpp"
#include "platform/files.hpp"
#include "platform/message.hpp"
#include "platform/process.hpp"
#include "platform/processes_view.hpp"
#include "platform/shell.hpp"
#include "platform/system_menu.hpp"
#include "platform/wide_text.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

using platform::Hwnd;

const Json kNull = nullptr;

// Entries must be lower case, because is_runnable_name compares them with a lower-cased name.
constexpr std::array<std::string_view, 32> kRunnableSuffixes{
    ".exe",  ".lnk",        ".bat",  ".cmd",        ".ps1",          ".vbs",         ".js",        ".msi",
    ".com",  ".scr",        ".pif",  ".hta",        ".reg",          ".url",         ".wsf",       ".vbe",
    ".jse",  ".cpl",        ".msc",  ".msp",        ".psm1",         ".jar",         ".appref-ms", ".gadget",
    ".msix", ".msixbundle", ".appx", ".appxbundle", ".appinstaller", ".application", ".wsh",       ".scf"};
// Programs that can execute what they are handed, so open_with_only does not pass them a file
// whatever its ending.
constexpr std::array<std::string_view, 9> kScriptHosts{"cmd.exe",      "powershell.exe", "pwsh.exe",
                                                       "wscript.exe",  "cscript.exe",    "mshta.exe",
                                                       "rundll32.exe", "regsvr32.exe",   "msiexec.exe"};

constexpr std::size_t kMenuTextUnits = 128;

void forget_return_window() { return_window().store(0); }

// The last path component, lower-cased, without trailing dots and blanks.
std::string plain_file_name(std::string_view path) {
  // Windows ignores trailing dots and blanks in a file name, so "Setup.EXE. " has to be judged as
  // "setup.exe".
  std::string name = file_name_lower(path);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return name;
}

// "a .txt file", or "a file with no extension" unless the extension is 1 to 8 ASCII letters or
// digits.
std::string describe_file(std::string_view name) {
  // "report.PDF" gives "a .pdf file"; "a.tar-old" counts as having no extension because of the
  // hyphen. The caller logs this text in place of the file's name.
  const auto dot = name.find_last_of('.');
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot + 1);
    const bool plain = !ext.empty() && ext.size() <= 8 && std::ranges::all_of(ext, [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    if (plain) return fmt::format("a .{} file", ascii_lower(ext));
  }
  return "a file with no extension";
}

// An existing file (not a folder).
bool names_file(std::string_view path) { return platform::path_exists(path) && !platform::is_folder(path); }

// A Windows error as the log shows it.
std::string error_text(std::uint32_t code) {
  switch (code) {
    case platform::kERROR_ACCESS_DENIED: return "Access is denied. (os error 5)";
    case platform::kERROR_INVALID_PARAMETER: return "The parameter is incorrect. (os error 87)";
    default: return fmt::format("os error {}", code);
  }
}

// The item's label: its text up to the first tab (the shortcut key after it is dropped),
// without trailing white space; "&" markers stay.
std::string menu_label(std::u16string_view text) {
  // "&Close\tAlt+F4" becomes "&Close". The trimming below works on UTF-32 so that it tests whole
  // characters and never splits a surrogate pair.
  if (auto tab = text.find(u'\t'); tab != std::u16string_view::npos) text = text.substr(0, tab);
  std::u32string wide = to_utf32(from_utf16_lossy(text));
  while (!wide.empty() && is_white_space(wide.back())) wide.pop_back();
  return from_utf32(wide);
}

// The five size and position commands are judged by the window's style and state, because their
// grey flags can be out of date while the menu has not been opened. A maximised window thus keeps
// Restore and loses Maximize, Size and Move. Other items go by their flags.
bool keep_menu_item(std::uint32_t id, std::uint32_t state, std::uint32_t style, bool iconic, bool zoomed) {
  switch (id) {
    case platform::kSC_MINIMIZE: return (style & platform::kWS_MINIMIZEBOX) && !iconic;
    case platform::kSC_MAXIMIZE: return (style & platform::kWS_MAXIMIZEBOX) && !zoomed;
    case platform::kSC_RESTORE: return zoomed || iconic;
    case platform::kSC_SIZE: return (style & platform::kWS_THICKFRAME) && !zoomed && !iconic;
    case platform::kSC_MOVE: return !zoomed && !iconic;
    default: return !(state & (platform::kMF_GRAYED | platform::kMF_DISABLED));
  }
}

// One target with force: open, check, terminate. Answers whether the process was ended.
bool end_process(Hwnd hwnd, std::uint32_t pid) {
  // Opened before the checks: while the handle is held Windows cannot give the pid to another
  // process, so the checks and the termination concern the same one.
  const auto process = platform::open_process_query(
      platform::kPROCESS_QUERY_LIMITED_INFORMATION | platform::kPROCESS_TERMINATE, false, pid);
  if (!process) {
    log_line(
        fmt::format("end task: pid {} not ended, open failed (an elevated app needs Larkspan elevated): {}",
                    pid, error_text(process.error())));
    return false;
  }
  const std::string image = process_image_path(*process);
  const std::string name = file_name_lower(image);
  // Asked again now that the handle is held, since the window may have gone, or its handle been
  // reused, since end_task looked.
  const bool same_owner = platform::get_window_thread_process_id(hwnd).process_id == pid;
  if (!window_process_info(image) || !same_owner) {
    log_line(fmt::format("end task: pid {} refused ({})", pid, image.empty() ? "image unreadable" : name));
    return false;
  }
  std::uint32_t error = 0;
  if (!platform::terminate_process(*process, 1, &error)) {
    log_line(fmt::format("end task: {} pid {} not ended: {}", name, pid, error_text(error)));
    return false;
  }
  return true;
}

// open_location: the shell job runs on the single-threaded-apartment worker, which hands the
// answer back to the run time; the answer is null also when the worker cannot take the job.
void open_location(ReplyHandle reply, std::string path) {
  // Shared so that the job, the task that answers and the refusal path below can all reach the one
  // reply.
  auto held = std::make_shared<ReplyHandle>(std::move(reply));
  const bool taken = com_sta_worker().submit([held, path = std::move(path)] {
    show_in_folder(path);
    spawn_task([held] { held->answer_null(); });
  });
  if (!taken) held->answer_null();
}

}  // namespace

void activate(Hwnd hwnd) {
  forget_return_window();
  auto& active = active_window();
  // Tested before the comparison with the active window: a window minimised by other means may
  // still be stored as active, and would otherwise be minimised again instead of restored. The
  // async calls do not wait for the other program, so a hung one cannot block this thread.
  if (platform::is_iconic(hwnd)) {
    platform::show_window_async(hwnd, platform::kSW_RESTORE);
    platform::set_foreground_window(hwnd);
    active.store(hwnd);
  } else if (hwnd == active.load()) {
    platform::show_window_async(hwnd, platform::kSW_MINIMIZE);
    // Cleared so that the next activation of this window does not take the minimise branch again.
    active.store(0);
  } else {
    platform::set_foreground_window(hwnd);
    active.store(hwnd);
  }
}

// Posted, not sent: the call does not wait, and the program may still ask the user or ignore the
// request.
void close_window(Hwnd hwnd) { (void)platform::post_message(hwnd, platform::kWM_CLOSE, 0, 0); }

void sys_command(Hwnd hwnd, std::uint32_t cmd) {
  forget_return_window();
  if (!platform::is_window(hwnd)) return;
  // Moving and sizing from the system menu are steered with the keyboard or mouse in the target
  // window, so it needs the focus before the command arrives.
  if (cmd == platform::kSC_SIZE || cmd == platform::kSC_MOVE) platform::set_foreground_window(hwnd);
  (void)platform::post_message(hwnd, platform::kWM_SYSCOMMAND, cmd, 0);
}

Json window_menu(Hwnd hwnd) {
  Json out = Json::array();
  // False asks for the window's menu as it stands; true would reset it to the default and lose the
  // program's own items.
  const platform::Hmenu menu = platform::get_system_menu(hwnd, false);
  if (menu == 0) return out;
  const auto style = static_cast<std::uint32_t>(platform::get_window_long(hwnd, platform::kGWL_STYLE));
  const bool iconic = platform::is_iconic(hwnd);
  const bool zoomed = platform::is_zoomed(hwnd);
  const int count = platform::get_menu_item_count(menu);
  for (int pos = 0; pos < count; ++pos) {
    const std::uint32_t id = platform::get_menu_item_id(menu, pos);
    // Separators have id 0 and submenus have no command id, so neither could be sent back as a
    // command.
    if (id == 0 || id == platform::kMenuItemIsPopup) continue;
    const auto at = static_cast<std::uint32_t>(pos);
    const std::uint32_t state = platform::get_menu_state(menu, at, platform::kMF_BYPOSITION);
    std::array<char16_t, kMenuTextUnits> buffer{};
    const int units = platform::get_menu_string(menu, at, buffer, platform::kMF_BYPOSITION);
    // The clamp matters because a negative count would turn into a huge length when cast.
    const std::string label =
        menu_label(std::u16string_view(buffer.data(), static_cast<std::size_t>(std::max(units, 0))));
    if (label.empty() || !keep_menu_item(id, state, style, iconic, zoomed)) continue;
    // The id is the value sys_command takes as `cmd`; a Close item comes out as [61536, "&Close"].
    out.push_back(Json::array({id, label}));
  }
  return out;
}

void kb_return() {
  // Taken and cleared in one step, so the target is used up even when a check below turns it down.
  const Hwnd back = return_window().exchange(0);
  if (back == 0) return;
  const std::uint32_t own = platform::current_process_id();
  const Hwnd front = platform::get_foreground_window();
  // Focus is handed back only while one of this process's windows has it. If the user has already
  // switched elsewhere, nothing is taken from them.
  if (front == 0 || platform::get_window_thread_process_id(front).process_id != own) return;
  // The stored window may have closed in the meantime, and its handle may by now belong to one of
  // our own windows.
  if (!platform::is_window(back) || platform::get_window_thread_process_id(back).process_id == own) return;
  platform::set_foreground_window(back);
}

std::uint32_t end_task(std::span<const std::array<std::int64_t, 2>> targets, bool force) {
  const std::uint32_t own = platform::current_process_id();
  std::vector<std::uint32_t> handled;
  std::uint32_t ended = 0;
  for (const auto& [hwnd, sent_pid] : targets) {
    const std::uint32_t pid = platform::get_window_thread_process_id(hwnd).process_id;
    // The page's list may be old, so the pid it sent must match the window's present owner; a
    // handle reused by another process is skipped. Our own process is never a target.
    if (pid == 0 || pid == own || static_cast<std::int64_t>(pid) != sent_pid) continue;
    // Only forced targets are remembered. Windows A and B of pid 100 and C of pid 200 lead to two
    // attempts, so at most 2 is returned for 3 windows.
    if (std::ranges::find(handled, pid) != handled.end()) continue;
    // Without force the result stays 0, since closing is only requested here and nobody waits to
    // see whether it happens.
    if (!force) {
      // Every window of the process gets its own request to close.
      if (window_process_info(process_image_path_of(pid))) close_window(hwnd);
      continue;
    }
    // Noted before the attempt, so a process that could not be ended is not tried again for its
    // next window.
    handled.push_back(pid);
    if (end_process(hwnd, pid)) ++ended;
  }
  if (force) log_line(fmt::format("end task: {} process(es) ended for {} window(s)", ended, targets.size()));
  return ended;
}

std::expected<void, std::string> launch(const ShellHooks& shell, const std::string& path) {
  forget_return_window();
  // The two velmoth: names go to a hook and never reach the shell. The hook runs as a separate
  // task, so returning success does not mean that it has finished.
  if (path == "velmoth:terminal") {
    if (shell.open_terminal) spawn_task(shell.open_terminal);
    return {};
  }
  if (path == "velmoth:settings") {
    if (shell.open_settings) spawn_task(shell.open_settings);
    return {};
  }
  return platform::shell_open(path);
}

void launch_admin(std::string_view path) {
  // The "runas" verb below asks Windows for elevation. Its result is dropped, so a prompt the user
  // declines looks the same to the page as a start.
  forget_return_window();
  (void)platform::shell_execute("runas", path, "", platform::kSW_SHOWNORMAL);
}

std::optional<std::string> launch_argument(std::string_view exe, std::string_view path, bool exe_exists) {
  // None means that the program should not be started with the file as its argument. Packaged apps
  // under WindowsApps are among these, as are the two host programs named below.
  if (lower_case(exe).find("\\windowsapps\\") != std::string::npos) return std::nullopt;
  const std::string exe_name = file_name_lower(exe);
  if (exe_name == "explorer.exe" || exe_name == "applicationframehost.exe") return std::nullopt;
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (!exe_exists || path.empty() || path.find('"') != std::string_view::npos) return std::nullopt;
  return fmt::format("\"{}\"", path);
}

void open_with(std::string_view exe, std::string_view path) {
  forget_return_window();
  if (auto argument = launch_argument(exe, path, names_file(exe))) {
    // ShellExecute reports success with values above 32. Otherwise, and when there is no argument,
    // the path is opened through the shell without the chosen program.
    if (platform::shell_execute("open", exe, *argument, platform::kSW_SHOWNORMAL) > 32) return;
  }
  (void)platform::shell_open(path);
}

bool is_runnable_name(std::string_view path) {
  const std::string name = plain_file_name(path);
  // Only the end of the name counts: "a.txt.exe" matches, "a.exe.txt" does not.
  return std::ranges::any_of(kRunnableSuffixes, [&](auto suffix) { return name.ends_with(suffix); });
}

// Unlike open_with there is no fallback to the shell, which could open the file in a different
// program or run it. A refusal or failed start is logged and answered with false.
bool open_with_only(std::string_view exe, std::string_view path) {
  forget_return_window();
  const bool exe_exists = names_file(exe);
  const std::string exe_name = file_name_lower(exe);
  const bool host = std::ranges::find(kScriptHosts, exe_name) != kScriptHosts.end();
  // The program must itself be an .exe, because a document or script in its place would be opened
  // through its own association.
  if (!is_runnable_name(path) && exe_name.ends_with(".exe") && !host) {
    if (auto argument = launch_argument(exe, path, exe_exists)) {
      if (platform::shell_execute("open", exe, *argument, platform::kSW_SHOWNORMAL) > 32) return true;
    }
  }
  log_line(fmt::format("drop: {} not opened in {}", describe_file(plain_file_name(path)), exe_name));
  return false;
}

void install_window_commands(CommandHandlers& h) {
  h.activate = [](Call&, ActivateArgs& a) -> Outcome {
    activate(a.hwnd);
    return Answer(kNull);
  };
  h.close_window = [](Call&, CloseWindowArgs& a) -> Outcome {
    close_window(a.hwnd);
    return Answer(kNull);
  };
  h.sys_command = [](Call&, SysCommandArgs& a) -> Outcome {
    sys_command(a.hwnd, a.cmd);
    return Answer(kNull);
  };
  h.window_menu = [](Call&, WindowMenuArgs& a) -> Outcome { return Answer(window_menu(a.hwnd)); };
  h.kb_return = [](Call&, KbReturnArgs&) -> Outcome {
    kb_return();
    return Answer(kNull);
  };
  h.end_task = [](Call&, EndTaskArgs& a) -> Outcome { return Answer(Json(end_task(a.targets, a.force))); };
  h.launch = [](Call& call, LaunchArgs& a) -> Outcome {
    // Launch is the one handler here that turns a failure into an error answer; the others answer
    // null, a list, a count or a flag.
    if (auto r = launch(call.services().hooks.shell, a.path); !r)
      return std::unexpected(std::move(r.error()));
    return Answer(kNull);
  };
  h.launch_admin = [](Call&, LaunchAdminArgs& a) -> Outcome {
    launch_admin(a.path);
    return Answer(kNull);
  };
  h.open_with = [](Call&, OpenWithArgs& a) -> Outcome {
    open_with(a.exe, a.path);
    return Answer(kNull);
  };
  h.open_with_only = [](Call&, OpenWithOnlyArgs& a) -> Outcome {
    return Answer(Json(open_with_only(a.exe, a.path)));
  };
  h.open_location = [](Call& call, OpenLocationArgs& a) -> Outcome {
    // The reply moves into the job, so the page is answered after the folder has been shown and
    // not by the return below.
    open_location(call.take_reply(), std::move(a.path));
    return Answer(kNull);
  };
}

}  // namespace velmoth
