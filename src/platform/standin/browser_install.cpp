#include "platform/standin/browser_install.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "base/json.hpp"
#include "base/log.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/standin/browser_install_control.hpp"
#include "platform/standin/internal.hpp"
#include "platform/standin/machine.hpp"
#include "platform/standin/machine_file.hpp"

namespace velmoth::platform::standin {
namespace {

// Where Debian's package puts the browser itself; /usr/bin/chromium is its launcher script.
constexpr const char* kDebianBinary = "/usr/lib/chromium/chromium";
// The launcher's own threshold for keeping shared memory out of /dev/shm.
constexpr unsigned long long kShmWanted = 4080218931ULL;  // 3.8 GB
constexpr std::size_t kRecordLimit = 4096;

std::mutex g_override_mutex;
std::optional<std::string> g_override;

bool executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The host's own search path: the program's PATH answers in Windows form.
std::string on_path(const std::string& name) {
  std::istringstream folders(standin::raw_env("PATH").value_or(""));
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    if (executable_file(candidate)) return candidate;
  }
  return {};
}

// What makes the record belong to this binary.
struct Identity {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
};

Json identity_json(const Identity& id) {
  return Json{{"path", id.path}, {"size", id.size}, {"mtime_ns", id.mtime_ns}};
}

std::string record_path() { return machine_folder() + "/webview-runtime.json"; }

// The version kept for exactly this binary, if any. A record that is not ours to read (a
// folder, a pipe) or does not hold a record is passed over: the version is read again.
std::optional<std::string> recorded_version(const Identity& id) {
  auto bytes = read_machine_file(record_path(), kRecordLimit);
  if (!bytes || !*bytes || (*bytes)->size() > kRecordLimit) return std::nullopt;
  auto record = parse_json(**bytes);
  if (!record || !record->is_object() || !record->contains("version")) return std::nullopt;
  const Json& version = (*record)["version"];
  Json stored = *record;
  stored.erase("version");
  if (stored != identity_json(id) || !version.is_string() || version.get<std::string>().empty())
    return std::nullopt;
  return version.get<std::string>();
}

void record_version(const Identity& id, const std::string& version) {
  Json record = identity_json(id);
  record["version"] = version;
  if (auto written = write_machine_file(record_path(), dump_json(record)); !written)
    log_line("webview: could not keep the runtime version: " + written.error().text());
}

// "Chromium 156.0.8078.149 built on Debian GNU/Linux 12 (bookworm)": the first word that
// starts with a digit.
std::expected<std::string, std::string> run_for_version(const std::string& binary) {
  StartInfo info;
  info.program = to_windows_path(binary);
  info.args = {"--version"};
  info.std_out = StdHandle::Pipe;
  auto process = start_process(info);
  if (!process) return std::unexpected("the web-view runtime was not found (" + process.error() + ")");
  const auto text = process->stdout_pipe().read_all();
  process->wait();
  const std::string none = "the web-view runtime did not report its version";
  if (!text || process->exit_code().value_or(1) != 0) return std::unexpected(none);
  std::istringstream words(*text);
  for (std::string word; words >> word;)
    if (std::isdigit(static_cast<unsigned char>(word[0]))) return word;
  return std::unexpected(none);
}

}  // namespace

void set_browser_binary(std::optional<std::string> path) {
  std::lock_guard lock(g_override_mutex);
  g_override = std::move(path);
}

std::string browser_binary() {
  {
    std::lock_guard lock(g_override_mutex);
    if (g_override) return *g_override;
  }
  // Installed means `chromium` on PATH, as the launcher a user would start; when that is
  // Debian's launcher script, the browser is the binary behind it.
  const std::string found = on_path("chromium");
  if (found.empty()) return {};
  std::ifstream head(found, std::ios::binary);
  char magic[2] = {};
  const bool script = head.read(magic, 2) && magic[0] == '#' && magic[1] == '!';
  if (script && executable_file(kDebianBinary)) return kDebianBinary;
  return found;
}

std::expected<std::string, std::string> browser_version() {
  const std::string binary = browser_binary();
  if (binary.empty()) return std::unexpected(std::string("the web-view runtime was not found (no chromium)"));
  struct stat st {};
  if (::stat(binary.c_str(), &st) != 0)
    return std::unexpected("the web-view runtime was not found (" + binary + ": " + std::strerror(errno) +
                           ")");
  const Identity id{binary, static_cast<std::uint64_t>(st.st_size),
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  if (auto kept = recorded_version(id)) return *kept;
  auto version = run_for_version(binary);
  if (version) record_version(id, *version);
  return version;
}

std::vector<std::string> browser_launcher_flags() {
  struct statvfs fs {};
  if (::statvfs("/dev/shm", &fs) == 0 &&
      static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize >= kShmWanted)
    return {};
  return {"--disable-dev-shm-usage"};
}

}  // namespace velmoth::platform::standin
