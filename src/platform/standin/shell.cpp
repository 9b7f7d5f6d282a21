#include "platform/shell.hpp"

#include <atomic>
#include <cctype>
#include <mutex>

#include <fmt/format.h>

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/shell_open.hpp"

namespace velmoth::platform {
namespace {

std::mutex g_mutex;
std::vector<ShellExecuteRecord> g_record;
std::atomic<std::uint64_t> g_locks{0};

// "https:", "ms-settings:" ...: letters, digits, '+', '-', '.' before a colon, at least two
// characters (one letter before a colon is a drive).
std::string_view scheme_of(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return {};
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return text.substr(0, colon);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// On a desktop session shown to a person, the address goes to the desktop's own opener.
void open_on_desktop(const std::string& url) {
  if (!get_env("DISPLAY") || get_env("LARKSPAN_HEADFUL").value_or("") != "1") return;
  StartInfo info;
  info.program = "xdg-open";
  info.args = {url};
  (void)start_process(info);
}

std::intptr_t serve(std::string_view verb, std::string_view file) {
  const std::string_view scheme = scheme_of(file);
  if (!scheme.empty()) {
    if (iequals(scheme, "http") || iequals(scheme, "https")) {
      if (!iequals(verb, "open")) return SE_ERR_NOASSOC;
      shell_open_url(std::string(file));
      open_on_desktop(std::string(file));
      return 42;
    }
    if (iequals(scheme, "ms-settings") || iequals(scheme, "mailto")) return 42;
    return SE_ERR_NOASSOC;
  }
  if (file.empty() || !path_exists(file)) return SE_ERR_FNF;
  return 42;
}

}  // namespace

std::intptr_t shell_execute(std::string_view verb, std::string_view file, std::string_view parameters, int show) {
  const std::intptr_t result = serve(verb, file);
  std::lock_guard lock(g_mutex);
  g_record.push_back({std::string(verb), std::string(file), std::string(parameters), show, result});
  return result;
}

std::expected<void, std::string> shell_open(std::string_view target) {
  constexpr int kShowNormal = 1;
  const std::intptr_t r = shell_execute("open", target, "", kShowNormal);
  if (r > 32) return {};
  return std::unexpected(fmt::format("ShellExecute {}: {}", target, r));
}

bool lock_work_station() {
  g_locks.fetch_add(1);
  return true;
}

std::vector<ShellExecuteRecord> shell_executed() {
  std::lock_guard lock(g_mutex);
  return g_record;
}

void clear_shell_executed() {
  std::lock_guard lock(g_mutex);
  g_record.clear();
}

std::uint64_t work_station_locks() { return g_locks.load(); }

}  // namespace velmoth::platform
