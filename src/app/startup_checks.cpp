/*
 * Takes the process from its entry to its exit code: the checks run one after another on the
 * calling thread, and the application starts when none of them refused. A refusing check shows its
 * own box and answers false, which run_startup_checks hands up to run. The order matters: the
 * former program has to quit before its data folder is migrated, and the first-run flag is read
 * from the folder as the migration left it. Log lines are held back during the first part and
 * replayed afterwards.
 */
#include "app/startup_checks.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "app/app_run.hpp"
#include "app/instance.hpp"
#include "app/program_state.hpp"
#include "app/run_key.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "core/log.hpp"
#include "core/memstat.hpp"
#include "core/windows_build.hpp"
#include "platform/files.hpp"
#include "platform/heap.hpp"
#include "platform/message.hpp"
#include "platform/message_box.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/processes_view.hpp"
#include "platform/shell.hpp"
#include "platform/webview_runtime.hpp"
#include "platform/win_types.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

constexpr std::string_view kCaption = "Larkspan";
constexpr std::uint32_t kLastRefusedBuild = 19040;

// Log lines written before the migration wait here: writing one would choose the data folder
// (the log file lives in it) before the migration could set up the new one. They go to the
// program log, in order, as soon as the migration is over, or when the start ends early.
class HeldLog {
 public:
  // The sink holds its own share of the lines instead of a pointer to this object, so a call that
  // is still inside it stays valid even when the HeldLog is gone.
  HeldLog() : lines_(std::make_shared<Lines>()) {
    set_log_sink([lines = lines_](std::string_view line) {
      std::lock_guard lock(lines->mutex);
      // Once 1000 lines are held, later ones are dropped; the earliest are kept.
      if (lines->held.size() < kMaxHeld) lines->held.emplace_back(line);
    });
  }
  HeldLog(const HeldLog&) = delete;
  HeldLog& operator=(const HeldLog&) = delete;
  ~HeldLog() { write_out(); }

  void write_out() {
    if (done_) return;
    done_ = true;
    // Has to come before the replay: with the holding sink still set, log_line would put each line
    // back into the list it was just taken from.
    install_program_log();
    std::vector<std::string> held;
    {
      std::lock_guard lock(lines_->mutex);
      // The lines are taken out under the lock but written after it is released, so log_line never
      // runs with the mutex held.
      held.swap(lines_->held);
    }
    for (const auto& line : held) log_line(line);
  }

 private:
  static constexpr std::size_t kMaxHeld = 1000;
  struct Lines {
    std::mutex mutex;
    std::vector<std::string> held;
  };
  std::shared_ptr<Lines> lines_;
  bool done_ = false;
};

int yes_no_box(const std::string& text) {
  return platform::message_box(0, text, std::string(kCaption),
                               platform::kMB_YESNO | platform::kMB_ICONWARNING);
}

void open_download_page() { (void)platform::shell_open(kWebView2DownloadPage); }

// The numbers of this user's running former programs.
std::vector<platform::ProcessId> former_processes() {
  std::vector<platform::ProcessId> out;
  // Without a snapshot the list stays empty, which close_former_program reads as nothing to wait
  // for, so the start goes on.
  const auto snapshot = platform::toolhelp_process_snapshot();
  if (!snapshot) return out;
  for (const auto& entry : *snapshot) {
    if (ascii_lower(entry.exe_file) != kFormerExeName) continue;
    // Another user's former program runs in that user's sign-in: it holds none of this user's
    // files and cannot be asked to quit from here.
    const auto opened =
        platform::open_process_query(platform::kPROCESS_QUERY_LIMITED_INFORMATION, false, entry.pid);
    // Only a refused access drops the entry. Any other failure keeps it, and the wait in
    // close_former_program then decides whether that process is still there.
    if (!opened && opened.error() == platform::kERROR_ACCESS_DENIED) continue;
    out.push_back(entry.pid);
  }
  return out;
}

// WM_CLOSE to `hwnd` when it is a visible top-level window of one of `pids`.
void close_former_windows(platform::Hwnd hwnd, const std::set<platform::ProcessId>& pids) {
  if (!platform::is_window_visible(hwnd)) return;
  if (!pids.contains(platform::get_window_thread_process_id(hwnd).process_id)) return;
  (void)platform::post_message(hwnd, platform::kWM_CLOSE, 0, 0);
}

}  // namespace

void warn_box(std::string_view text) {
  (void)platform::message_box(0, std::string(text), std::string(kCaption),
                              platform::kMB_OK | platform::kMB_ICONWARNING);
}

void webview2_missing_box(std::string_view reason) {
  static std::atomic<bool> shown{false};
  // Test and set in one step, so of two threads arriving together one shows the box. The flag is
  // set before the box opens, so a call made while it is still on screen returns at once.
  if (shown.exchange(true)) return;
  const std::string text = fmt::format(
      "Larkspan could not open its window ({}).\n\n"
      "It needs Microsoft Edge WebView2. Install or repair it, then start Larkspan again.\n\n"
      "Open the WebView2 download page now?",
      reason);
  if (yes_no_box(text) == platform::kIDYES) open_download_page();
}

bool check_windows_build() {
  const std::uint32_t build = windows_build();
  if (build == 0 || build > kLastRefusedBuild) return true;
  warn_box("Larkspan needs Windows 10 version 2004 or later. Your Windows taskbar stays as it is.");
  return false;
}

bool close_former_program(std::chrono::milliseconds budget) {
  const auto pids = former_processes();
  if (pids.empty()) return true;
  const std::set<platform::ProcessId> ours(pids.begin(), pids.end());
  platform::enum_windows([&](platform::Hwnd hwnd) {
    close_former_windows(hwnd, ours);
    // True keeps the enumeration going; one former program can own several windows.
    return true;
  });
  // One deadline for all processes: with 8000 ms, if the first takes 5000 ms to quit, the second
  // has at most 3000 ms left.
  const auto deadline = std::chrono::steady_clock::now() + budget;
  for (const auto pid : pids) {
    // Past the deadline the difference is negative, and the cast to an unsigned number below would
    // turn -1 into 4294967295 ms. Clamped to 0, the wait just asks whether the process has already
    // ended.
    const auto left = std::max(
        std::chrono::milliseconds(0),
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (!wait_process_exit(pid, static_cast<std::uint32_t>(left.count()))) {
      warn_box(
          "Tovik, the old name of Larkspan, is still running and did not quit. Quit Tovik (right-click its "
          "bar, Quit), then start Larkspan again.");
      return false;
    }
  }
  return true;
}

bool migrate_run_key() {
  constexpr std::string_view kFormerNames[] = {"Tovik", "Velmoth", "Brisleaf"};
  bool found = false;
  for (const auto name : kFormerNames) found = found || run_value_exists(name);
  if (!found) return false;
  // The new value is written and then looked up before any old one is deleted, so a failed write
  // cannot leave the user without start at sign-in.
  if (!write_run_value("Larkspan", platform::own_exe_path()) || !run_value_exists("Larkspan")) return false;
  // The results are not needed: an old value that could not be deleted is found again at the next
  // start, and the move is repeated.
  for (const auto name : kFormerNames) (void)delete_run_value(name);
  return true;
}

bool folder_is_fresh(std::string_view folder) {
  for (const std::string_view name : {"config.json", "ai.json", "connections.json", ".migrated"})
    if (platform::path_exists(platform::join_path(folder, name))) return false;
  return true;
}

std::optional<std::vector<std::uint32_t>> parse_version(std::string_view text) {
  text = trim_white_space(text);
  std::vector<std::uint32_t> out;
  for (;;) {
    const auto dot = text.find('.');
    // For the last piece `dot` is npos and substr takes the rest. "111.0.1661.0" gives {111, 0,
    // 1661, 0}; "111." leaves an empty last piece, which makes the whole text no version.
    std::string_view piece = text.substr(0, dot);
    const auto value = parse_u32_decimal(piece);
    if (!value) return std::nullopt;
    out.push_back(*value);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

bool check_webview_runtime(const std::expected<std::string, std::string>& installed) {
  if (!installed) {
    log_line(fmt::format("webview2: not found ({})", installed.error()));
    webview2_missing_box("WebView2 was not found");
    return false;
  }
  const auto have = parse_version(*installed);
  const auto need = parse_version(kRequiredWebView2Version);
  if (!have || !need || !(*have < *need)) return true;
  log_line(fmt::format("webview2: {} is older than {}", *installed, kRequiredWebView2Version));
  const std::string text = fmt::format(
      "Larkspan needs a newer WebView2.\n\n"
      "This PC has version {}; Larkspan needs {} or newer. Install the current Evergreen runtime, then start "
      "Larkspan again.\n\n"
      "Open the WebView2 download page now?",
      *installed, kRequiredWebView2Version);
  if (yes_no_box(text) == platform::kIDYES) open_download_page();
  return false;
}

// A refusal skips all steps behind it: on a refused Windows build the former program keeps running
// and neither its data folder nor its Run value is touched.
bool run_startup_checks(const StartupWaits& waits) {
  HeldLog held;
  if (!check_windows_build()) return false;
  if (!close_former_program(waits.former_close)) return false;
  (void)migrate_data_folder(waits.migration_lock);
  held.write_out();
  if (migrate_run_key()) log_line("rename: start at sign-in moved from an old Run value to Larkspan");
  // Read after the migration, so that settings taken over from a former install count as earlier
  // use and not as a first run.
  program_state().first_run.store(folder_is_fresh(data_folder()));
  return check_webview_runtime(platform::webview_runtime_version());
}

void run(const std::vector<std::string>& args) {
  (void)platform::heap_optimize_resources();
  memstat_start_from_env();  // first, before anything allocates much
  if (!run_startup_checks()) return;
  const int code = run_application(args);
  // _Exit does not flush the C streams, so buffered output would be lost without this.
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build checks for leaks here: the exit below skips the checker's own.
  __lsan_do_leak_check();
#endif
  // Ends the process without static destructors or atexit handlers, so whatever must be saved or
  // released has to be done before run_application returns.
  std::_Exit(code);
}

}  // namespace velmoth
