// The stand-in programs of the machine's System32 (schtasks.exe, taskkill.exe, cmd.exe, tar.exe,
// shutdown.exe) and its touch-keyboard program (TabTip.exe, in the common files' "microsoft
// shared\ink" folder): small executables built from our sources and copied to their place on first
// use, with their logic here so that tests can run it in-process too.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmoth::platform::standin {

// The host path of a stand-in program of System32 ("schtasks.exe"), installed (or refreshed
// from the build) on first use; none for a name that is not one of ours.
std::optional<std::string> system32_program(const std::string& name);

// taskkill.exe: /PID n [/PID n ...] ends each process, with /T every descendant too (found
// through the host's process table), /F accepted (ending is always forced here). Answers 0
// when every named process was ended, 128 when one was not found, 1 for bad arguments.
int taskkill_main(const std::vector<std::string>& args, std::string& out, std::string& err);

// schtasks.exe: /Create /TN name /XML file [/F], /Query /TN name, /Delete /TN name /F.
// Tasks are kept in <machine>/Windows/System32/Tasks. Answers the exit code; the texts it
// would print go to `out` and `err`.
int schtasks_main(const std::vector<std::string>& args, std::string& out, std::string& err);

// cmd.exe: "/c ver" prints the simulated Windows version line ("Microsoft Windows [Version
// 10.0.{build}.{ubr}]", from the registry, between CR LF pairs) and answers 0; any other use
// answers 1 with a short error.
int cmd_main(const std::vector<std::string>& args, std::string& out, std::string& err);
// shutdown.exe: records its arguments (one line, joined by spaces) in System32\shutdown.log
// and shuts nothing down. Answers 0.
int shutdown_main(const std::vector<std::string>& args, std::string& out, std::string& err);
// The argument lines shutdown.exe recorded, oldest first.
std::vector<std::string> shutdown_calls();

// The host path of our program that `host_path` names (a System32 program, or TabTip.exe in the
// touch keyboard's folder), installed or refreshed on first use; none when the path is not the
// place of one of ours, or that program is withheld.
std::optional<std::string> standin_program_at(const std::string& host_path);

// The host path of the touch keyboard's folder: CommonProgramFiles (else "C:\Program
// Files\Common Files") and "microsoft shared\ink".
std::string touch_keyboard_folder();
// TabTip.exe: records that it ran (its arguments, one line joined by spaces) in TabTip.log of
// the touch keyboard's folder, which is what brings the keyboard's host up; shows nothing.
// Answers 0, or 1 when the record cannot be written.
int tabtip_main(const std::vector<std::string>& args, std::string& err);
// The starts TabTip.exe recorded on this machine, oldest first.
std::vector<std::string> tabtip_starts();

// Test control: the program is not installed (its copy in System32 is removed) while withheld,
// as on a machine without it.
void withhold_system32_program(const std::string& name, bool withhold);

// Test control: the next /Create calls fail as Windows does for a definition it refuses.
void schtasks_refuse_create(bool refuse);

struct ScheduledTask {
  std::string name;
  std::string xml;  // the definition as UTF-8
};
// The tasks now registered.
std::vector<ScheduledTask> scheduled_tasks();

}  // namespace velmoth::platform::standin
