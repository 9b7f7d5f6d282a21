#include "platform/shell.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cctype>
#include <mutex>

#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/apps_folder.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/shell_notify.hpp"
#include "platform/standin/shell_control.hpp"
#include "platform/standin/shell_notify_control.hpp"
#include "platform/standin/system32.hpp"

namespace velmoth::platform {
using namespace standin;  // the records (shell_control.hpp)

namespace {

std::mutex g_mutex;
std::vector<ShellExecuteRecord> g_record;
std::vector<std::string> g_opened_urls;
std::vector<std::string> g_items_shown;
std::atomic<std::uint64_t> g_locks{0};

std::vector<std::pair<std::int32_t, std::uint32_t>>& change_notifies() {
  static std::vector<std::pair<std::int32_t, std::uint32_t>> calls;
  return calls;
}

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

// On a desktop session shown to a person, the address goes to the desktop's own opener.
void open_on_desktop(const std::string& url) {
  if (!get_env("DISPLAY") || get_env("LARKSPAN_HEADFUL").value_or("") != "1") return;
  StartInfo info;
  info.program = "xdg-open";
  info.args = {url};
  (void)start_process(info);
}

// CommandLineToArgvW's rules: blanks separate, quotes group, 2n backslashes before a quote
// are n backslashes and the quote counts, 2n+1 are n backslashes and a literal quote.
std::vector<std::string> split_parameters(std::string_view text) {
  std::vector<std::string> args;
  std::string cur;
  bool in_arg = false, quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      std::size_t n = 0;
      while (i < text.size() && text[i] == '\\') ++n, ++i;
      if (i < text.size() && text[i] == '"') {
        cur.append(n / 2, '\\');
        if (n % 2)
          cur += '"';
        else
          quoted = !quoted;
      } else {
        cur.append(n, '\\');
        --i;
      }
      in_arg = true;
    } else if (c == '"') {
      if (quoted && i + 1 < text.size() && text[i + 1] == '"')
        cur += '"', ++i;
      else
        quoted = !quoted;
      in_arg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_arg) args.push_back(std::move(cur)), cur.clear();
      in_arg = false;
    } else {
      cur += c;
      in_arg = true;
    }
  }
  if (in_arg) args.push_back(std::move(cur));
  return args;
}

std::atomic<bool> g_runas_refused{false};

std::intptr_t serve(std::string_view verb, std::string_view file, std::string_view parameters) {
  const bool open = verb.empty() || equals_ignoring_ascii_case(verb, "open");
  const bool runas = equals_ignoring_ascii_case(verb, "runas");
  const std::string_view scheme = scheme_of(file);
  if (!scheme.empty()) {
    if (equals_ignoring_ascii_case(scheme, "http") || equals_ignoring_ascii_case(scheme, "https")) {
      if (!open) return kSE_ERR_NOASSOC;
      // The address handler: recorded and logged. Opening a real browser here would reach
      // for a network that is not there; a desktop session shown to a person gets it below.
      {
        std::lock_guard lock(g_mutex);
        g_opened_urls.push_back(std::string(file));
      }
      log_line("shell: open " + std::string(file));
      open_on_desktop(std::string(file));
      return 42;
    }
    if (equals_ignoring_ascii_case(scheme, "ms-settings") || equals_ignoring_ascii_case(scheme, "mailto"))
      return 42;
    return kSE_ERR_NOASSOC;
  }
  const bool is_exe = file.size() > 4 && equals_ignoring_ascii_case(file.substr(file.size() - 4), ".exe");
  // A program of the machine's own (the touch keyboard's) is put in its place on first use.
  if (is_exe) (void)standin_program_at(to_host_path(file));
  // A host program is seen with ".exe" added to its name ("C:\usr\bin\node.exe").
  const bool exists =
      !file.empty() && (path_exists(file) || (is_exe && path_exists(file.substr(0, file.size() - 4))));
  if (!exists) return kERROR_FILE_NOT_FOUND;
  if (!open && !runas && !equals_ignoring_ascii_case(verb, "explore")) return kSE_ERR_NOASSOC;
  // The elevation prompt: the user may say no (a test scripts that).
  if (runas && g_runas_refused.load()) return kERROR_ACCESS_DENIED;
  if (is_folder(file)) {
    open_on_desktop(to_host_path(file));
    return 42;
  }
  // A program the host can run is started with the parameters; other files (documents, and
  // programs of the simulated machine that exist only as files) are recorded only.
  if (is_exe) {
    StartInfo info;
    info.program = std::string(file);
    info.args = split_parameters(parameters);
    info.creation_flags = kDETACHED_PROCESS;
    (void)start_process(info);
  }
  return 42;
}
}  // namespace

std::intptr_t shell_execute(std::string_view verb, std::string_view file, std::string_view parameters,
                            int show) {
  const std::intptr_t result = serve(verb, file, parameters);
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

std::int32_t sh_create_item_from_parsing_name(std::string_view parsing_name) {
  if (!com_apartment()) return kCO_E_NOTINITIALIZED;
  constexpr std::string_view kApps = "shell:AppsFolder\\";
  if (parsing_name.size() > kApps.size() &&
      equals_ignoring_ascii_case(parsing_name.substr(0, kApps.size()), kApps)) {
    const auto items = apps_folder_items();
    if (!items) return items.error();
    const std::u16string id = to_utf16(parsing_name.substr(kApps.size()));
    for (const auto& item : *items)
      if (item.parsing_name == id) return kS_OK;
    return kHRESULT_FILE_NOT_FOUND;
  }
  return !parsing_name.empty() && path_exists(parsing_name) ? kS_OK : kHRESULT_FILE_NOT_FOUND;
}

std::optional<ItemIdList> il_create_from_path(std::string_view path) {
  if (path.empty() || !path_exists(path)) return std::nullopt;
  return ItemIdList{std::string(path)};
}

std::int32_t sh_open_folder_and_select_items(const ItemIdList& item) {
  {
    std::lock_guard lock(g_mutex);
    g_items_shown.push_back(item.path);
  }
  // The desktop's opener knows no selection: it opens the folder that holds the item.
  const std::string host = to_host_path(item.path);
  const auto cut = host.find_last_of('/');
  open_on_desktop(cut == std::string::npos || cut == 0 ? std::string("/") : host.substr(0, cut));
  return 0;
}

void sh_change_notify(std::int32_t event, std::uint32_t flags) {
  std::lock_guard lock(g_mutex);
  change_notifies().emplace_back(event, flags);
}

namespace standin {

std::vector<std::string> shell_items_shown() {
  std::lock_guard lock(g_mutex);
  return g_items_shown;
}

std::vector<ShellExecuteRecord> shell_executed() {
  std::lock_guard lock(g_mutex);
  return g_record;
}

void clear_shell_executed() {
  std::lock_guard lock(g_mutex);
  g_record.clear();
  g_items_shown.clear();
  change_notifies().clear();
}

std::vector<std::pair<std::int32_t, std::uint32_t>> shell_change_notifies() {
  std::lock_guard lock(g_mutex);
  return change_notifies();
}

std::uint64_t work_station_locks() { return g_locks.load(); }

void set_runas_refused(bool refused) { g_runas_refused.store(refused); }

std::vector<std::string> shell_opened_urls() {
  std::lock_guard lock(g_mutex);
  return g_opened_urls;
}

}  // namespace standin

}  // namespace velmoth::platform
