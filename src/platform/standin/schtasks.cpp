// The stand-in schtasks.exe and the installation of System32's stand-in programs.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "platform/standin/internal.hpp"
#include "platform/standin/machine.hpp"
#include "platform/standin/machine_file.hpp"
#include "platform/standin/system32.hpp"
#include "platform/wide_text.hpp"

#ifndef VELMOTH_STANDIN_BIN_DIR
#define VELMOTH_STANDIN_BIN_DIR ""
#endif

namespace velmoth::platform::standin {
namespace fs = std::filesystem;
namespace {

fs::path system32() { return fs::path(machine_folder()) / "Windows" / "System32"; }
fs::path tasks_folder() { return system32() / "Tasks"; }
fs::path refuse_marker() { return tasks_folder() / ".refuse-create"; }

// A task's file: its name case-folded (task names compare without case), with characters
// that a file name cannot hold replaced.
fs::path task_file(const std::string& name) {
  std::string file = fold_case(name);
  for (char& c : file)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  return tasks_folder() / (file + ".xml");
}

constexpr std::size_t kMaxDefinitionBytes = 4 << 20;

// The store's lock: every schtasks.exe and every reader of the tasks holds it.
std::expected<MachineFileLock, MachineFileError> lock_store() {
  return MachineFileLock::take((tasks_folder() / ".lock").string(), MachineFileLock::Mode::Exclusive);
}

// The definition's text: UTF-16LE after a byte-order mark FF FE, else UTF-8.
std::string definition_text(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string wide;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           static_cast<unsigned char>(bytes[i + 1]) << 8));
    return from_utf16_lossy(wide);
  }
  return bytes;
}

bool holds_task(const std::string& text) {
  return text.find("<Task") != std::string::npos && text.find("</Task>") != std::string::npos;
}

// A stored task: its name on the first line, then the definition as UTF-8. Nothing when the
// file is missing, or damaged (no name line, a name that is not this file's, a definition
// without a Task element, too large): a damaged file is set aside and logged. An error when it
// cannot be read, or was damaged and could not be set aside.
std::expected<std::optional<ScheduledTask>, std::string> read_task(const fs::path& file) {
  auto bytes = read_machine_file(file.string(), kMaxDefinitionBytes);
  if (!bytes) return std::unexpected(bytes.error().text());
  if (!*bytes) return std::nullopt;
  const std::string& stored = **bytes;
  const auto newline = stored.find('\n');
  std::string why;
  if (stored.size() > kMaxDefinitionBytes)
    why = "larger than 4 MB";
  else if (newline == std::string::npos || newline == 0)
    why = "no task name on its first line";
  else if (task_file(stored.substr(0, newline)) != file)
    why = "the task name is not the file's";
  else if (!holds_task(stored.substr(newline + 1)))
    why = "no Task element";
  if (why.empty()) return ScheduledTask{stored.substr(0, newline), stored.substr(newline + 1)};
  if (!set_aside_damaged(file.string(), why))
    return std::unexpected(file.string() + " is damaged and still in place");
  return std::nullopt;
}

}  // namespace

namespace {

std::mutex g_withheld_mutex;
std::vector<std::string> g_withheld;

bool withheld(const std::string& folded_stem) {
  std::lock_guard lock(g_withheld_mutex);
  return std::ranges::find(g_withheld, folded_stem) != g_withheld.end();
}

fs::path shutdown_log() { return system32() / "shutdown.log"; }

}  // namespace

void withhold_system32_program(const std::string& name, bool withhold) {
  std::string stem = fold_case(name);
  if (stem.ends_with(".exe")) stem.resize(stem.size() - 4);
  std::lock_guard lock(g_withheld_mutex);
  std::erase(g_withheld, stem);
  if (withhold) g_withheld.push_back(stem);
}

namespace {

// What the recording programs (shutdown.exe, TabTip.exe) do: append their arguments, joined by
// blanks, as one line to `log`. 0, or 1 with `err` when the line cannot be written.
int record_arguments(const std::vector<std::string>& args, const fs::path& log_file, const char* program,
                     std::string& err) {
  std::string line;
  for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
  std::error_code ec;
  fs::create_directories(log_file.parent_path(), ec);
  std::ofstream log(log_file, std::ios::app);
  log << line << '\n';
  if (!log) {
    err = std::string(program) + ": the record could not be written\n";
    return 1;
  }
  return 0;
}

// The lines a recording program wrote, oldest first.
std::vector<std::string> recorded_lines(const fs::path& log_file) {
  std::vector<std::string> lines;
  std::ifstream log(log_file);
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

}  // namespace

int shutdown_main(const std::vector<std::string>& args, std::string& out, std::string& err) {
  (void)out;
  return record_arguments(args, shutdown_log(), "shutdown", err);
}

std::vector<std::string> shutdown_calls() { return recorded_lines(shutdown_log()); }

namespace {

// Copies our build of `stem` to `installed` when it is missing or older than the build; the
// installed path when it exists afterwards. A withheld program is removed instead.
std::optional<std::string> install_program(const std::string& stem, const fs::path& installed) {
  if (withheld(stem)) {
    std::error_code gone;
    fs::remove(installed, gone);
    return std::nullopt;
  }
  const fs::path built = fs::path(VELMOTH_STANDIN_BIN_DIR) / stem;
  std::error_code ec;
  if (fs::exists(built, ec) &&
      (!fs::exists(installed, ec) || fs::last_write_time(built, ec) > fs::last_write_time(installed, ec))) {
    fs::create_directories(installed.parent_path(), ec);
    fs::copy_file(built, installed, fs::copy_options::overwrite_existing, ec);
    if (!ec) ::chmod(installed.c_str(), 0755);
  }
  if (!fs::exists(installed, ec)) return std::nullopt;
  return installed.string();
}

}  // namespace

std::optional<std::string> system32_program(const std::string& name) {
  std::string wanted = fold_case(name);
  if (wanted.ends_with(".exe")) wanted.resize(wanted.size() - 4);
  static const std::set<std::string, std::less<>> kPrograms = {"schtasks", "taskkill", "cmd", "tar",
                                                               "shutdown"};
  if (!kPrograms.contains(wanted)) return std::nullopt;
  return install_program(wanted, system32() / (wanted + ".exe"));
}

std::string touch_keyboard_folder() {
  const std::string common = get_env("CommonProgramFiles").value_or("C:\\Program Files\\Common Files");
  return (fs::path(to_host_path(common)) / "microsoft shared" / "ink").string();
}

std::optional<std::string> standin_program_at(const std::string& host_path) {
  const fs::path wanted(host_path);
  std::string stem = fold_case(wanted.filename().string());
  if (stem.ends_with(".exe")) stem.resize(stem.size() - 4);
  if (stem == "tabtip") {
    const fs::path place = fs::path(touch_keyboard_folder()) / "TabTip.exe";
    if (wanted != place) return std::nullopt;
    return install_program(stem, place);
  }
  auto ours = system32_program(stem);
  if (!ours || fs::path(*ours) != wanted) return std::nullopt;
  return ours;
}

int tabtip_main(const std::vector<std::string>& args, std::string& err) {
  return record_arguments(args, fs::path(touch_keyboard_folder()) / "TabTip.log", "TabTip", err);
}

std::vector<std::string> tabtip_starts() {
  return recorded_lines(fs::path(touch_keyboard_folder()) / "TabTip.log");
}

int schtasks_main(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::string verb, name, xml;
  bool force = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string a = ascii_lower(args[i]);
    if (a == "/create" || a == "/query" || a == "/delete")
      verb = a;
    else if (a == "/f")
      force = true;
    else if (a == "/tn" && i + 1 < args.size())
      name = args[++i];
    else if (a == "/xml" && i + 1 < args.size())
      xml = args[++i];
    else {
      err = "ERROR: Invalid argument/option - '" + args[i] + "'.\nType \"SCHTASKS /?\" for usage.\n";
      return 1;
    }
  }
  std::error_code ec;
  fs::create_directories(tasks_folder(), ec);
  if (verb.empty() || name.empty()) {
    err = "ERROR: Invalid syntax.\nType \"SCHTASKS /?\" for usage.\n";
    return 1;
  }
  const fs::path file = task_file(name);
  std::string definition;
  if (verb == "/create") {
    if (xml.empty()) {
      err = "ERROR: Invalid syntax. Mandatory option '/xml' is missing.\n";
      return 1;
    }
    // The caller's file: a link is followed, but only a regular file within the bound is read.
    const auto bytes = read_host_file(to_host_path(xml), kMaxDefinitionBytes, true);
    if (!bytes || bytes->empty()) {
      err = "ERROR: The system cannot find the file specified.\n";
      return 1;
    }
    definition = definition_text(*bytes);
    if (bytes->size() > kMaxDefinitionBytes || fs::exists(refuse_marker(), ec) || !holds_task(definition)) {
      err = "ERROR: The task XML is malformed.\n";
      return 1;
    }
  }
  auto lock = lock_store();
  if (!lock) {
    err = "ERROR: The task store is in use: " + lock.error().text() + "\n";
    return 1;
  }
  const auto existing = read_task(file);
  if (!existing) {
    err = "ERROR: Access is denied (" + existing.error() + ").\n";
    return 1;
  }
  if (verb == "/create") {
    if (*existing && !force) {
      err = "ERROR: Cannot create a file when that file already exists.\n";
      return 1;
    }
    if (auto written = write_machine_file(file.string(), name + "\n" + definition); !written) {
      err = "ERROR: Access is denied (" + written.error().text() + ").\n";
      return 1;
    }
    out = "SUCCESS: The scheduled task \"" + name + "\" has successfully been created.\n";
    return 0;
  }
  if (!*existing) {
    err = "ERROR: The system cannot find the file specified.\n";
    return 1;
  }
  if (verb == "/query") {
    out =
        "\nFolder: \\\nTaskName                                 Next Run Time          Status\n"
        "======================================== ====================== ===============\n" +
        name + "                                 N/A                    Ready\n";
    return 0;
  }
  if (!force) {
    // Windows would ask for confirmation on the console; without one the answer is no.
    err = "ERROR: The task was not deleted: no confirmation (use /F).\n";
    return 1;
  }
  fs::remove(file, ec);
  if (ec) {
    err = "ERROR: Access is denied.\n";
    return 1;
  }
  out = "SUCCESS: The scheduled task \"" + name + "\" was successfully deleted.\n";
  return 0;
}

void schtasks_refuse_create(bool refuse) {
  std::error_code ec;
  fs::create_directories(tasks_folder(), ec);
  if (refuse)
    std::ofstream(refuse_marker()) << "refuse\n";
  else
    fs::remove(refuse_marker(), ec);
}

std::vector<ScheduledTask> scheduled_tasks() {
  std::vector<ScheduledTask> tasks;
  auto lock = lock_store();
  if (!lock) {
    log_line("schtasks: the tasks were not read: " + lock.error().text());
    return tasks;
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(tasks_folder(), ec)) {
    if (entry.path().extension() != ".xml") continue;
    auto task = read_task(entry.path());
    if (!task)
      log_line("schtasks: " + task.error());
    else if (*task)
      tasks.push_back(std::move(**task));
  }
  std::sort(tasks.begin(), tasks.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return tasks;
}

}  // namespace velmoth::platform::standin
