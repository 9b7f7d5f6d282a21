// The shell's "open" verb (ShellExecuteW) and the session lock (LockWorkStation).
//
// Stand-in: every call is recorded (tests read the record); web addresses go on to the
// system's address handler (platform/shell_open.hpp), which on a desktop session opens them
// there; paths must exist (a missing one fails with 2, as Windows' "file not found"); the
// Windows settings and mail schemes are accepted; other schemes have no handler (31). Verbs
// "open" (or none), "runas" and "explore": folders go to the desktop's opener on a desktop
// session; a program the host can run is started with the parameters (split as Windows splits
// a command line), detached; other files are recorded only. "runas" answers 5 when a test
// made the user refuse the elevation prompt.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth::platform {

inline constexpr std::intptr_t SE_ERR_FNF = 2;
inline constexpr std::intptr_t SE_ERR_ACCESSDENIED = 5;
inline constexpr std::intptr_t SE_ERR_NOASSOC = 31;

// ShellExecuteW(no owner, verb, file, parameters, no folder, show): above 32 is success,
// otherwise the error code.
std::intptr_t shell_execute(std::string_view verb, std::string_view file, std::string_view parameters, int show);

// The "open" verb on a text (web address, folder, file): success, or the error text
// "ShellExecute <text>: <code>".
std::expected<void, std::string> shell_open(std::string_view target);

bool lock_work_station();

// ---- Test control ----------------------------------------------------------------------

struct ShellExecuteRecord {
  std::string verb;
  std::string file;
  std::string parameters;
  int show = 0;
  std::intptr_t result = 0;
};
std::vector<ShellExecuteRecord> shell_executed();
void clear_shell_executed();
std::uint64_t work_station_locks();
// The user's answer at the elevation prompt of "runas": refused gives SE_ERR_ACCESSDENIED.
void set_runas_refused(bool refused);

}  // namespace velmoth::platform
