// The stand-in schtasks.exe and the installation of System32's stand-in programs.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/standin/machine.hpp"
#include "platform/paths.hpp"
#include "platform/standin/system32.hpp"
#include "platform/wide_text.hpp"

#ifndef VELMOTH_STANDIN_BIN_DIR
#define VELMOTH_STANDIN_BIN_DIR ""
#endif

namespace velmoth::platform::standin {
namespace fs = std::filesystem;
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

fs::path system32() { return fs::path(machine_folder()) / "Windows" / "System32"; }
fs::path tasks_folder() { return system32() / "Tasks"; }
fs::path refuse_marker() { return tasks_folder() / ".refuse-create"; }

// A task's file: its name in lower case (task names compare without case), with characters
// that a file name cannot hold replaced.
fs::path task_file(const std::string& name) {
  std::string file = lower(name);
  for (char& c : file)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  return tasks_folder() / (file + ".xml");
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The definition's text: UTF-16LE after a byte-order mark FF FE, else UTF-8.
std::string definition_text(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string wide;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
    return from_utf16_lossy(wide);
  }
  return bytes;
}

bool write_atomically(const fs::path& path, const std::string& bytes) {
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

}  // namespace

std::optional<std::string> system32_program(const std::string& name) {
  const std::string wanted = lower(name);
  if (wanted != "schtasks.exe" && wanted != "schtasks") return std::nullopt;
  const fs::path installed = system32() / "schtasks.exe";
  const fs::path built = fs::path(VELMOTH_STANDIN_BIN_DIR) / "schtasks";
  std::error_code ec;
  if (fs::exists(built, ec) &&
      (!fs::exists(installed, ec) || fs::last_write_time(built, ec) > fs::last_write_time(installed, ec))) {
    fs::create_directories(system32(), ec);
    fs::copy_file(built, installed, fs::copy_options::overwrite_existing, ec);
    if (!ec) ::chmod(installed.c_str(), 0755);
  }
  if (!fs::exists(installed, ec)) return std::nullopt;
  return installed.string();
}

int schtasks_main(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::string verb, name, xml;
  bool force = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string a = lower(args[i]);
    if (a == "/create" || a == "/query" || a == "/delete") verb = a;
    else if (a == "/f") force = true;
    else if (a == "/tn" && i + 1 < args.size()) name = args[++i];
    else if (a == "/xml" && i + 1 < args.size()) xml = args[++i];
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
  if (verb == "/create") {
    if (xml.empty()) {
      err = "ERROR: Invalid syntax. Mandatory option '/xml' is missing.\n";
      return 1;
    }
    const std::string bytes = read_bytes(to_host_path(xml));
    const std::string text = definition_text(bytes);
    if (bytes.empty()) {
      err = "ERROR: The system cannot find the file specified.\n";
      return 1;
    }
    if (fs::exists(refuse_marker(), ec) || text.find("<Task") == std::string::npos ||
        text.find("</Task>") == std::string::npos) {
      err = "ERROR: The task XML is malformed.\n";
      return 1;
    }
    if (fs::exists(file, ec) && !force) {
      err = "ERROR: Cannot create a file when that file already exists.\n";
      return 1;
    }
    if (!write_atomically(file, name + "\n" + text)) {
      err = "ERROR: Access is denied.\n";
      return 1;
    }
    out = "SUCCESS: The scheduled task \"" + name + "\" has successfully been created.\n";
    return 0;
  }
  if (!fs::exists(file, ec)) {
    err = "ERROR: The system cannot find the file specified.\n";
    return 1;
  }
  if (verb == "/query") {
    out = "\nFolder: \\\nTaskName                                 Next Run Time          Status\n"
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
  if (refuse) std::ofstream(refuse_marker()) << "refuse\n";
  else fs::remove(refuse_marker(), ec);
}

std::vector<ScheduledTask> scheduled_tasks() {
  std::vector<ScheduledTask> tasks;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(tasks_folder(), ec)) {
    if (entry.path().extension() != ".xml") continue;
    const std::string stored = read_bytes(entry.path());
    const auto newline = stored.find('\n');
    if (newline == std::string::npos) continue;
    tasks.push_back({stored.substr(0, newline), stored.substr(newline + 1)});
  }
  std::sort(tasks.begin(), tasks.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return tasks;
}

}  // namespace velmoth::platform::standin
