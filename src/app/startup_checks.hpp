// The application start (`run`): before any window exists it makes sure the machine can carry
// the program, that the former install (tovik.exe) is not still running, that the former
// install's data folder and Run value have been taken over, and that the web-view runtime is
// recent enough; it records whether this is a first run, then runs the application. A check
// that refuses shows a message box and returns, which ends the process with exit code 0 and
// leaves the Windows taskbar untouched (nothing has hidden it yet).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/data_migration.hpp"

namespace velmoth {

inline constexpr std::string_view kFormerExeName = "tovik.exe";
inline constexpr std::chrono::milliseconds kFormerCloseBudget{8'000};
inline constexpr std::string_view kRequiredWebView2Version = "111.0.1661.0";
inline constexpr std::string_view kWebView2DownloadPage =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// How long the start waits for others: the former program to quit (one budget for all its
// processes) and the migration's mutex. Tests shorten them.
struct StartupWaits {
  std::chrono::milliseconds former_close = kFormerCloseBudget;
  std::chrono::milliseconds migration_lock = kMigrationLockWait;
};

// The start: allocation statistics (VELMOTH_MEMSTAT), the checks, then the application, which
// ends the process itself. Returns only when a check refused the start.
void run(const std::vector<std::string>& args);

// The checks of the start after the allocation statistics, in their order: build, former
// program, data-folder migration, Run value, first-run flag, web-view runtime. False when one
// refused the start (its box has been shown). Lines logged before the migration has run are
// held and written once the data folder's choice can see the migrated folder.
bool run_startup_checks(const StartupWaits& waits = {});

// A modal box without owner: caption "Larkspan", warning icon, OK.
void warn_box(std::string_view text);
// The box that the web-view runtime is missing ("Larkspan could not open its window (<reason>).
// ..."), at most once per process; Yes opens the runtime's download page.
void webview2_missing_box(std::string_view reason);

// The build check: builds 1 to 19040 are refused with a box; 0 (unreadable) and 19041 on pass.
bool check_windows_build();

// Asks every running former program of this user to close (WM_CLOSE to each of its visible
// top-level windows) and waits for them within one `budget`; false, after a box, when one is
// still running. A tovik.exe of another user (OpenProcess refused) is not ours and is left
// alone.
bool close_former_program(std::chrono::milliseconds budget = kFormerCloseBudget);

// Moves a start-at-sign-in Run value of a former name ("Tovik", "Velmoth", "Brisleaf") to
// "Larkspan" with the running executable, quoted; true when it moved one. A failure leaves
// every value as it was.
bool migrate_run_key();

// The data folder shows no earlier use: none of config.json, ai.json, connections.json and
// .migrated is in it.
bool folder_is_fresh(std::string_view folder);

// A version text as numbers: white space cut, split at ".", each piece an unsigned 32-bit
// decimal with an optional "+"; none when a piece is empty or not such a number. Versions
// compare as the vectors do (a prefix is lower).
std::optional<std::vector<std::uint32_t>> parse_version(std::string_view text);

// The web-view runtime check on the installed version text (or the loader's error): a
// missing runtime or one older than kRequiredWebView2Version refuses with its box; a text
// that is no version passes.
bool check_webview_runtime(const std::expected<std::string, std::string>& installed);

}  // namespace velmoth
