/*
 * Connects the update and diagnostics commands to the code that does the work, by filling the
 * handler table it is given. A restart request travels through the install_on_exit flag: the
 * handler sets it and calls the exit hook, and the exit step reads it. Problem reports are built
 * on the blocking pool, and the two commands that open one check its path first.
 */
#include "maint/maint_commands.hpp"

#include "base/clock.hpp"
#include "core/core_services.hpp"
#include "core/data_folder.hpp"
#include "core/runtime.hpp"
#include "maint/clash.hpp"
#include "maint/hang_watch.hpp"
#include "maint/problem_report.hpp"
#include "maint/updater.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"
#include "platform/webview_runtime.hpp"

namespace velmoth {
namespace {

std::string temp_folder() { return platform::get_env("TEMP").value_or(""); }

// Unset variables become empty strings, apart from SystemRoot, which falls back to C:\Windows and
// so gives C:\Windows\System32.
ReportInputs program_report_inputs(const std::string& version) {
  ReportInputs in;
  in.stamp = now_secs();
  in.version = version;
  in.webview = platform::webview_runtime_version().value_or("");
  in.temp = temp_folder();
  in.profile = platform::get_env("USERPROFILE").value_or("");
  in.data_folder = data_folder();
  in.system32 = platform::join_path(platform::get_env("SystemRoot").value_or("C:\\Windows"), "System32");
  return in;
}

}  // namespace

void install_maint_commands(CommandHandlers& h, std::string running_version) {
  // Made anew for each call, because the event and status services come from the call. The version
  // is captured by value, as the handlers outlive this function's arguments.
  const auto env = [running_version](Call& call) {
    return program_update_env(running_version, &call.services().events, &call.services().status,
                              configured_update_key());
  };
  h.update_state = [running_version](Call&, UpdateStateArgs&) -> Outcome {
    return Answer(update_state_json(running_version));
  };
  h.update_check = [env, running_version](Call& call, UpdateCheckArgs&) -> Outcome {
    forget_install_attempt();
    run_update_check(env(call));
    return Answer(update_state_json(running_version));
  };
  h.update_restart = [](Call& call, UpdateRestartArgs&) -> Outcome {
    // The lock is dropped at the end of this condition, before the exit hook runs;
    // launch_pending_installer takes it again.
    if (!lock_update_state()->pending) return std::unexpected(std::string("No update is ready"));
    // Set before the exit call, since without a user quit the exit step installs only when it
    // finds this flag.
    install_on_exit().store(true);
    if (auto& exit = call.services().hooks.shell.exit) exit(0);
    return Answer(Json(nullptr));
  };
  h.report_build = [running_version](Call& call, ReportBuildArgs&) -> Outcome {
    // The work (two programs and the logs) runs on the blocking pool, so the windows keep
    // answering; the call is answered from there.
    spawn_blocking([reply = std::make_shared<ReplyHandle>(call.take_reply()), running_version] {
      reply->answer_outcome(report_build(program_report_inputs(running_version)));
    });
    return Answer(Json(nullptr));
  };
  h.report_view = [](Call&, ReportViewArgs& a) -> Outcome {
    // The path comes with the call, so anything but a report zip in TEMP is ignored and still
    // answered with null.
    if (is_report_zip(a.zip, temp_folder())) (void)platform::shell_open(a.zip);
    return Answer(Json(nullptr));
  };
  h.report_open = [running_version](Call&, ReportOpenArgs& a) -> Outcome {
    if (!is_report_zip(a.zip, temp_folder())) return Answer(Json(nullptr));
    if (a.mail) {
      (void)platform::shell_open(report_mail_link(a.zip, running_version));
    } else {
      platform::StartInfo info;
      info.program = "explorer.exe";
      info.args = {"/select," + a.zip};
      (void)platform::start_process(info);
    }
    return Answer(Json(nullptr));
  };
  h.shell_clashes = [](Call&, ShellClashesArgs&) -> Outcome { return Answer(clashes_json(clash_scan())); };
  h.hang_log = [](Call&, HangLogArgs& a) -> Outcome { return Answer(Json(hang_log(a.open))); };
}

}  // namespace velmoth
