#include "app/hand_over.hpp"

#include "app/guard.hpp"
#include "app/process_entry.hpp"
#include "app/program_state.hpp"
#include "app/program_windows.hpp"
#include "core/log.hpp"
#include "platform/process.hpp"

namespace velmoth {
namespace {

// A guard start takes a launcher's start and one line of its output.
constexpr std::chrono::milliseconds kGuardStartWait{5000};

}  // namespace

void on_second_launch(Application& app, std::vector<std::string> args, std::string) {
  switch (arg_verb(args)) {
    case StartVerb::quit:
      log_line("start: quit asked by a second start");
      app.services().quit_requested.store(true);
      app.exit(0);
      break;
    case StartVerb::restart:
      log_line("start: restart asked by a second start");
      (void)relaunch_self(app);
      break;
    case StartVerb::other:
      log_line("start: a second start asked for the settings window");
      open_settings_window(app, "");
      break;
  }
}

bool relaunch_self(Application& app) {
  platform::StartInfo info;
  info.program = platform::own_exe_path();
  info.args = {"--after", std::to_string(platform::current_process_id())};
  info.creation_flags = platform::kCREATE_NO_WINDOW;
  auto replacement = platform::start_process(info);
  if (!replacement) {
    log_line("restart: relaunch failed (" + replacement.error() + "); this run carries on");
    return false;
  }
  program_state().restarting.store(true);
  stop_guard();
  app.exit(0);
  return true;  // the replacement's handle is dropped without waiting for it
}

void stop_guard() {
  // A guard whose start is still under way is recorded within moments: end that one too.
  (void)await_guard_start(kGuardStartWait);
  const auto guard = program_state().guard.take();
  if (!guard) return;
  if (guard_process_alive(*guard) != GuardLiveness::ours) return;
  if (auto process = platform::open_process(guard->pid)) (void)process->terminate(0);
}

}  // namespace velmoth
