// The process environment as Windows presents it. init_environment() gives the variables the
// system reads (USERPROFILE, APPDATA, LOCALAPPDATA, TEMP, USERNAME, ProgramFiles, ProgramData,
// SystemRoot, ComSpec) Windows-form values before anyone reads them:
//   USERPROFILE  <- HOME                                   C:\home\me
//   APPDATA      <- XDG_CONFIG_HOME, else HOME/.config     C:\home\me\.config
//   LOCALAPPDATA <- XDG_DATA_HOME, else HOME/.local/share  C:\home\me\.local\share
//   TEMP         <- TMPDIR, else /tmp                      C:\tmp
//   USERNAME     <- USER, else the account name of the uid
//   ProgramFiles <- <machine>/Program Files, ProgramData <- <machine>/ProgramData,
//   CommonProgramFiles <- <machine>/Program Files/Common Files,
//   SystemRoot <- <machine>/Windows,
//   ComSpec      <- %SystemRoot%\System32\cmd.exe
// A variable among these that is already set keeps its value, except that a host path
// ("/tmp/x") is turned into its Windows form ("C:\tmp\x"), so tests can point APPDATA at a
// temporary folder. get_env runs it once by itself; call it again after changing the host
// values (tests do, through their fixture).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmoth::platform {

void init_environment();

// The variable's value, or nothing when it is not set. Thread-safe against set_env.
std::optional<std::string> get_env(std::string_view name);
void set_env(std::string_view name, std::string_view value);
void unset_env(std::string_view name);

}  // namespace velmoth::platform
