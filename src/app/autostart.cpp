#include "app/autostart.hpp"

#include <fmt/format.h>

#include <array>

#include "agents/approval_hooks.hpp"
#include "agents/claude_settings.hpp"
#include "app/run_key.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/core_services.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/win_types.hpp"
#include "shelf/app_registry.hpp"
#include "shelf/browser_entries.hpp"

namespace velmoth {
namespace {

using namespace platform;

constexpr std::array<std::string_view, 2> kFormerTasks{"Brisleaf", "Velmoth"};
constexpr std::array<std::string_view, 4> kRunValues{"Larkspan", "Tovik", "Velmoth", "Brisleaf"};

// Reads a pipe to its end, keeping nothing.
void drain(PipeEnd& pipe) {
  while (true) {
    auto chunk = pipe.read();
    if (!chunk || chunk->empty()) return;
  }
}

void delete_run_values() {
  for (auto name : kRunValues) (void)delete_run_value(name);
}

void store_autostart_exe(std::string_view exe_path) {
  shelf::set_app_reg_binary(kAutostartExeValue, exe_path);
}

// autostart_exe as it was stored; nothing when it is missing, of another type, unreadable or
// too long to be ours.
std::optional<std::string> read_autostart_exe() { return shelf::get_app_reg_binary(kAutostartExeValue); }

// The definition file's place: the user's temporary folder (TEMP, in Windows form); nothing when
// there is none, which counts as a file that could not be written.
std::optional<std::string> definition_file_path() {
  const auto temp = get_env("TEMP");
  if (!temp || temp->empty()) return std::nullopt;
  return join_path(*temp, fmt::format("velmoth-task-{}.xml", current_process_id()));
}

}  // namespace

bool run_schtasks(const std::vector<std::string>& args) {
  StartInfo info;
  info.program = "schtasks.exe";
  info.args = args;
  info.creation_flags = kCREATE_NO_WINDOW;
  info.std_out = StdHandle::Pipe;
  info.std_err = StdHandle::Pipe;
  auto process = start_process(info);
  if (!process) return false;
  // schtasks writes a line or two, far less than a pipe holds, so reading one pipe to its end
  // before the other cannot leave it waiting to write.
  drain(process->stdout_pipe());
  drain(process->stderr_pipe());
  if (process->wait() != WaitResult::Exited) return false;
  return process->exit_code() == std::optional<std::uint32_t>(0);
}

bool autostart_registered() {
  if (run_schtasks({"/Query", "/TN", std::string(kAutostartTask)})) return true;
  return run_value_exists(kAutostartTask);
}

bool has_uninstaller(std::string_view exe_path) {
  const auto info = file_info(join_path(parent_path(exe_path), "uninstall.exe"));
  return info && !info->is_folder;
}

std::string escape_task_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string task_user() {
  std::string name = get_env("USERNAME").value_or("");
  const auto domain = get_env("USERDOMAIN");
  if (domain && !domain->empty()) return *domain + "\\" + name;
  return name;
}

std::string task_definition(std::string_view user, std::string_view exe_path) {
  const std::string who = escape_task_xml(user);
  const std::string command = escape_task_xml(exe_path);
  const std::string folder = parent_path(command);
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
      "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
      "  <RegistrationInfo><Description>Starts Larkspan when you sign in. Turn it off in Larkspan Settings, "
      "General.</Description></RegistrationInfo>\n"
      "  <Triggers><LogonTrigger><Enabled>true</Enabled><UserId>{0}</UserId></LogonTrigger></Triggers>\n"
      "  <Principals><Principal id=\"Author\"><UserId>{0}</UserId><LogonType>InteractiveToken</LogonType>"
      "<RunLevel>LeastPrivilege</RunLevel></Principal></Principals>\n"
      "  <Settings>\n"
      "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
      "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
      "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
      "    <AllowHardTerminate>true</AllowHardTerminate>\n"
      "    <StartWhenAvailable>false</StartWhenAvailable>\n"
      "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
      "    <Priority>4</Priority>\n"
      "  </Settings>\n"
      "  <Actions Context=\"Author\"><Exec><Command>{1}</Command>"
      "<WorkingDirectory>{2}</WorkingDirectory></Exec></Actions>\n"
      "</Task>\n",
      who, command, folder);
}

std::string utf16le_with_bom(std::string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : to_utf16(text)) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

void autostart_set(bool on) { autostart_set(on, own_exe_path()); }

void autostart_set(bool on, std::string_view exe_path) {
  for (auto former : kFormerTasks) (void)run_schtasks({"/Delete", "/TN", std::string(former), "/F"});
  if (!on) {
    (void)run_schtasks({"/Delete", "/TN", std::string(kAutostartTask), "/F"});
    delete_run_values();
    return;
  }
  const auto file = definition_file_path();
  if (!file || !write_file(*file, utf16le_with_bom(task_definition(task_user(), exe_path)))) {
    (void)write_run_value(kAutostartTask, exe_path);
    return;
  }
  const bool created = run_schtasks({"/Create", "/TN", std::string(kAutostartTask), "/XML", *file, "/F"});
  (void)delete_file(*file);
  if (!created) {
    // The former Run values stay: the fall-back adds ours beside them.
    (void)write_run_value(kAutostartTask, exe_path);
    return;
  }
  store_autostart_exe(exe_path);
  delete_run_values();
}

std::optional<std::string> autostart_heal() { return autostart_heal(own_exe_path()); }

std::optional<std::string> autostart_heal(std::string_view exe_path) {
  // A copy that was not installed (portable, or a development build) never touches start at
  // sign-in.
  if (exe_path.empty() || !has_uninstaller(exe_path)) return std::nullopt;
  const bool run_value = run_value_exists(kAutostartTask);
  for (auto former : kFormerTasks) {
    if (run_schtasks({"/Query", "/TN", std::string(former)})) {
      autostart_set(true, exe_path);
      return std::string(run_value ? kRunValueMovedMessage : kRenamedTaskMovedMessage);
    }
  }
  if (run_value) {
    autostart_set(true, exe_path);
    return std::string(kRunValueMovedMessage);
  }
  // Off stays off.
  if (!run_schtasks({"/Query", "/TN", std::string(kAutostartTask)})) return std::nullopt;
  const auto made_for = read_autostart_exe();
  if (made_for && *made_for == exe_path) return std::nullopt;
  autostart_set(true, exe_path);
  return std::string(kTaskRepointedMessage);
}

std::vector<std::string> installed_approvals_heal() {
  const std::string exe = own_exe_path();
  if (exe.empty() || !has_uninstaller(exe)) return {};
  return approvals_heal(exe, claude_settings_path(), codex_hooks_path());
}

void heal_startup() {
  if (auto message = autostart_heal()) log_line(*message);
}

std::vector<std::string> entry_check_messages() {
  std::vector<std::string> messages;
  // The checks, in this order, each added by its owner once built:
  // 1. the Explorer right-click entries: `rclick_heal` (shelf), its message if any;
  // 2. the browser host: `heal_browser_host` (shelf), its message if any;
  // 3. the approval hooks: `approvals_heal` (agents), each of its messages in order.
  if (auto message = shelf::rclick_heal()) messages.push_back(std::move(*message));
  if (auto message = shelf::heal_browser_host()) messages.push_back(std::move(*message));
  for (auto& message : installed_approvals_heal()) messages.push_back(std::move(message));
  return messages;
}

void heal_entries() {
  for (const auto& message : entry_check_messages()) log_line(message);
}

void install_autostart_commands(CommandHandlers& h) {
  h.autostart = [](Call&, AutostartArgs&) -> Outcome { return Answer(Json(autostart_registered())); };
  h.set_autostart = [](Call& call, SetAutostartArgs& a) -> Outcome {
    autostart_set(a.on);
    const bool registered = autostart_registered();
    if (registered != a.on) {
      call.services().status.raise(kAutostartNotice, "");
      return std::unexpected(std::string(kAutostartFailedText));
    }
    call.services().status.clear(kAutostartNotice);
    return Answer(Json(registered));
  };
}

}  // namespace velmoth
