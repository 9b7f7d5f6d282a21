/*
 * Runs the program's start-up in a fixed order: background threads, the check for a failed update,
 * the signal channel, and then either the bars or the first-run setup. setup_hook is the spine; it
 * calls start_setup_threads once per slot, which walks the kSetupThreads table and starts the rows
 * wanted for this run. Slots are placed between the other steps, so moving a row to another slot
 * changes what is ready when its thread begins. The first-run flag, read once into the context,
 * decides which threads start, whether the connection check runs inline and which ending is taken.
 */
#include "app/setup_sequence.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <mutex>

#include "agents/agent_focus.hpp"
#include "agents/signal_commands.hpp"
#include "app/app_config.hpp"
#include "app/autostart.hpp"
#include "app/bar_setup.hpp"
#include "app/diagnostics_wiring.hpp"
#include "app/process_entry.hpp"
#include "app/program_state.hpp"
#include "app/program_windows.hpp"
#include "bar/bars.hpp"
#include "base/clock.hpp"
#include "base/panic.hpp"
#include "core/data_folder.hpp"
#include "core/log.hpp"
#include "core/store.hpp"
#include "maint/clash.hpp"
#include "maint/crash_log.hpp"
#include "maint/semver.hpp"
#include "maint/update_state.hpp"
#include "maint/updater.hpp"
#include "media/download_progress.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "services/connect.hpp"
#include "services/spend.hpp"
#include "shelf/shelf_intake.hpp"
#include "signal/signal_server.hpp"
#include "signal/signal_state.hpp"
#include "tray/dnd.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxAttemptFileBytes = 64 * 1024;

bool shot_asked(const SetupContext& ctx) { return has_shot_switch(ctx.args); }
bool not_first_run(const SetupContext& ctx) { return !ctx.first_run; }

std::function<void()> heal_startup_body(const SetupContext&) { return heal_startup; }
std::function<void()> heal_entries_body(const SetupContext&) { return heal_entries; }

// The timer runs for 30 s and must not keep the application alive meanwhile, so the local sink
// locks its weak handle at each delivery. Once the application is gone, events are dropped and the
// label list is empty.
std::function<void()> shot_body(const SetupContext& ctx) {
  return [app = ctx.app, wait = ctx.wait] {
    struct Weak final : EventSink {
      std::weak_ptr<Application> app;
      void deliver(const EventTarget& target, std::string name,
                   std::shared_ptr<const std::string> payload) override {
        if (auto a = app.lock()) a->deliver(target, std::move(name), std::move(payload));
      }
      std::vector<std::string> window_labels() const override {
        auto a = app.lock();
        return a ? a->window_labels() : std::vector<std::string>{};
      }
    } sink;
    sink.app = app;
    run_shot_timer(sink, wait);
  };
}

// The threads of the sequence, in starting order:
//   first:                velmoth-hang-watch (diagnostics; ignored when it cannot be created)
//   before_install_check: velmoth-perf (diagnostics; ignored), then velmoth-dnd-recover (the
//                         notification area, when dnd-held.json exists; fatal)
//   after_install_check:  velmoth-update (the updater; fatal), velmoth-shot (when asked),
//                         velmoth-clash (diagnostics, given the first-run flag; fatal)
//                         velmoth-connect (the Claude connection's start-up check, not on a first
//                         run, when it runs inline instead; fatal), velmoth-spend (the month's
//                         API spend; fatal)
// Anything at the marker's path counts: recovery removes a marker it cannot read.
bool dnd_marker_left(const SetupContext&) {
  const auto marker = platform::read_file(dnd_marker_path(), kMaxDndMarkerBytes);
  return marker || marker.error().kind != platform::FileErrorKind::NotFound;
}
std::function<void()> dnd_recover_body(const SetupContext&) { return run_dnd_recovery; }

bool always(const SetupContext&) { return true; }
std::function<void()> hang_body(const SetupContext& ctx) { return hang_watch_body(ctx.app); }
std::function<void()> perf_thread_body(const SetupContext&) { return perf_body(); }
std::function<void()> update_body(const SetupContext& ctx) {
  // The thread keeps its own handle of the application for its whole life.
  return [app = ctx.app.lock()] {
    // The handle was taken when the body was made, on the starting thread; if the application had
    // already gone by then, there is nothing to do.
    if (!app) return;
    // These pointers reach into the application and stay valid because the lambda's own handle
    // outlasts the run.
    const UpdateEnv env = program_update_env(program_version(), &app->services().events,
                                             &app->services().status, app->updater().public_key);
    UpdateThreadHooks hooks;
    hooks.temp = platform::get_env("TEMP").value_or("");
    // Read at each call, so the update thread sees the present full-screen state and not the one
    // at start.
    hooks.fullscreen = [] { return program_bars()->full_screen.load(); };
    hooks.sleep = [](std::chrono::seconds d) { std::this_thread::sleep_for(d); };
    run_update_thread(env, hooks);
  };
}
// The scan happens inside the lambda, so its cost falls on the new thread and not on start-up. The
// flag is copied because the context ends with setup_hook.
std::function<void()> clash_body(const SetupContext& ctx) {
  return [setup_due = ctx.first_run] { run_clash_pass(clash_scan(), setup_due); };
}
std::function<void()> connect_body(const SetupContext&) { return connections_apply; }
std::function<void()> spend_body(const SetupContext& ctx) {
  // The thread keeps its own handle of the application for its whole life.
  return [app = ctx.app.lock()] {
    if (app) run_spend_thread(&app->services().events);
  };
}

// Within a slot, rows start in table order. The two heal threads sit in after_bars, which
// setup_hook starts only after building the bars on a run that is not the first; their own
// condition agrees with that.
constexpr std::array kSetupThreads = {
    SetupThread{"velmoth-hang-watch", SetupSlot::first, always, hang_body, CreateFailure::ignored},
    SetupThread{"velmoth-perf", SetupSlot::before_install_check, always, perf_thread_body,
                CreateFailure::ignored},
    SetupThread{"velmoth-dnd-recover", SetupSlot::before_install_check, dnd_marker_left, dnd_recover_body,
                CreateFailure::fatal},
    SetupThread{"velmoth-update", SetupSlot::after_install_check, always, update_body, CreateFailure::fatal},
    SetupThread{"velmoth-shot", SetupSlot::after_install_check, shot_asked, shot_body, CreateFailure::fatal},
    SetupThread{"velmoth-clash", SetupSlot::after_install_check, always, clash_body, CreateFailure::fatal},
    SetupThread{"velmoth-connect", SetupSlot::after_install_check, not_first_run, connect_body,
                CreateFailure::fatal},
    SetupThread{"velmoth-spend", SetupSlot::after_install_check, always, spend_body, CreateFailure::fatal},
    SetupThread{"velmoth-heal-startup", SetupSlot::after_bars, not_first_run, heal_startup_body,
                CreateFailure::fatal},
    SetupThread{"velmoth-heal-entries", SetupSlot::after_bars, not_first_run, heal_entries_body,
                CreateFailure::fatal},
};

// The instant itself is a plain variable. It is written once, before the flag is set with release
// order, so a reader that sees the flag through its acquire load also sees the finished value.
std::once_flag g_instant_once;
std::atomic<bool> g_instant_fixed{false};
std::chrono::steady_clock::time_point g_instant;

void log_start_default_failed(std::string_view why) {
  log_line(fmt::format("setup: could not record start default ({})", why));
}

}  // namespace

// Later calls change nothing: the first instant stands for the life of the process.
void fix_start_instant() {
  std::call_once(g_instant_once, [] {
    g_instant = std::chrono::steady_clock::now();
    g_instant_fixed.store(true, std::memory_order_release);
  });
}

std::optional<std::chrono::steady_clock::time_point> start_instant() {
  if (!g_instant_fixed.load(std::memory_order_acquire)) return std::nullopt;
  return g_instant;
}

std::span<const SetupThread> setup_threads() { return kSetupThreads; }

// A row's condition is tested just before its turn, and its body is made only when the row is
// wanted. A thread that cannot be created either stops the program by a panic or, for an ignored
// row, is passed over without a word.
void start_setup_threads(SetupSlot slot, const SetupContext& ctx) {
  // The choice yields a temporary spawner, which the reference keeps alive until the function
  // ends.
  const ThreadSpawner& spawn = ctx.spawn ? ctx.spawn : ThreadSpawner(spawn_thread);
  for (const auto& t : kSetupThreads) {
    if (t.slot != slot || !t.wanted(ctx)) continue;
    auto started = spawn(std::string(t.name), t.body(ctx));
    if (started) {
      // Nothing joins these threads, so a body must own or share whatever it uses; a reference to
      // the context would dangle once setup_hook returns.
      started->detach();
    } else if (t.on_failure == CreateFailure::fatal) {
      // The crash-log hook records this line.
      panic(std::string(t.name) + ": " + started.error());
    }
  }
}

// Counted from the call, the flag goes on at 9 s and off at 30 s. A given wait replaces the real
// sleep, so the sequence can run without the delay.
void run_shot_timer(EventSink& app, const SetupWait& wait) {
  const SetupWait& pause =
      wait ? wait : SetupWait([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
  pause(9s);
  for (const char* label : {"bar", "top"}) (void)emit_flag_to_window(app, label, "shot", true);
  pause(21s);
  for (const char* label : {"bar", "top"}) (void)emit_flag_to_window(app, label, "shot", false);
}

// An attempt file left from an earlier run names the version that was to be installed. The steps
// run from cheap to visible: no file, attempt settled, attempt too fresh, then the error state,
// the notice and, once per attempt, the about tab.
void failed_install_check(const InstallCheck& check) {
  auto text = platform::read_text_file(check.attempt_path, kMaxAttemptFileBytes);
  if (!text) return;
  const UpdateAttempt attempt = read_update_attempt(*text);
  const std::string& attempted = attempt.version;
  // When the comparison says no, the attempt is settled, and its file goes so that later starts do
  // not judge it again.
  if (!compare_versions(attempted, check.running_version)) {
    (void)platform::delete_file(check.attempt_path);
    return;
  }
  // An installer may still be running for a recent attempt (or one dated in the future).
  if (auto info = platform::file_info(check.attempt_path); info && info->last_write_ms) {
    const std::uint64_t written = *info->last_write_ms;
    // The future date is tested first because the unsigned subtraction would wrap. A file written
    // 90 s ago gives 90,000 and returns; one of 150 s goes on. Returning leaves the file in place,
    // so the next start looks again.
    if (written > check.now_ms || check.now_ms - written < 120'000) return;
  }
  {
    // The lock ends with this block, so neither the notice nor the window opening below runs while
    // it is held.
    auto state = lock_update_state();
    state->status = "error";
    state->new_version = attempted;
    state->error = "install failed";
  }
  if (check.status) raise_update_notice(*check.status, "install failed");
  // The error state and notice come back at later starts while the attempt stands, but the about
  // tab opens for it only once.
  if (attempt.marker == "shown") return;
  // Recorded before the tab opens: if the mark cannot be saved, the tab stays closed, as it would
  // otherwise come up at every start.
  if (auto saved = save_json(check.attempt_path, attempted + "\nshown"); !saved) {
    log_line("update: could not record install notice: " + saved.error().message);
    return;
  }
  if (check.open_about) check.open_about();
}

// The marker file records that the default was applied, so a repeated first run does not switch
// start at sign-in on again after the user turned it off. Whatever fails on the way is logged, and
// the setup window is still asked for.
void first_run_ending(const StartAtSignIn& autostart, const std::function<void()>& open_setup) {
  const std::string folder = data_folder();
  if (auto made = platform::create_directories(folder); !made) {
    log_start_default_failed(made.error().message);
  } else if (const std::string marker = data_file("setup-start-default"); !platform::path_exists(marker)) {
    if (autostart.set) autostart.set(true);
    // The entry is read back instead of trusting the call that set it. If it is not there, no
    // marker is made and another first run tries again.
    if (autostart.registered && autostart.registered()) {
      auto created = platform::create_new_file(marker);
      // A marker that appeared since the check above serves just as well, so it is not logged as a
      // failure.
      if (!created && created.error().kind != platform::FileErrorKind::AlreadyExists)
        log_start_default_failed(created.error().message);
    } else {
      log_start_default_failed("start at sign-in is still off");
    }
  }
  if (open_setup) open_setup();
}

std::expected<void, std::string> setup_hook(Application& app, const Args& args) {
  SetupContext ctx;
  ctx.app = app.weak_from_this();
  ctx.args = args;
  ctx.first_run = program_state().first_run.load();

  start_setup_threads(SetupSlot::first, ctx);
  fix_start_instant();
  // Comes before the slots that hold fatal rows, so that their panic reaches the hook. The one row
  // of the first slot ignores failure and does not need it.
  install_panic_hook();
  start_setup_threads(SetupSlot::before_install_check, ctx);

  // Opening the about tab is posted to the loop, so the window is built when the loop gets to it
  // and not in the middle of this sequence.
  failed_install_check({program_version(), update_attempt_path(), now_ms(), &app.services().status,
                        [&app] { app.loop().post([&app] { open_settings_window(app, "about"); }); }});

  start_setup_threads(SetupSlot::after_install_check, ctx);
  // velmoth-connect leaves a first run out, so the check is done here and has ended before the
  // setup window is asked for below.
  if (ctx.first_run) connections_apply();

  // The signal channel: its hub sends "signals" to the windows, hands download reports to the
  // download watcher, hands shelf requests to the shelf's intake, loads the Always rules, and
  // listens on the user's pipe when signal.json says on.
  SignalState& signal = signal_state();
  signal.set_shelf_callback(std::make_shared<const std::function<void(std::vector<std::string>)>>(
      shelf::make_shelf_sink(app.services())));
  // The callbacks stay with the signal state, so they hold the application weakly and send nothing
  // once it has gone.
  const std::weak_ptr<Application> weak = app.weak_from_this();
  signal.set_listener([weak](const Json& payload) {
    if (auto a = weak.lock()) a->services().events.emit_all("signals", payload);
  });
  SignalSeams seams;
  seams.dl_event = [weak](const DlEvent& event) {
    const auto a = weak.lock();
    // A download report is still handled without the application; the null pointer only means that
    // there are no windows to tell.
    return program_download_progress().dl_event(a ? &a->services().events : nullptr, event);
  };
  seams.emit_text_event = [weak](std::string_view name, const std::string& text) {
    if (auto a = weak.lock()) a->services().events.emit_all(name, Json(text));
  };
  // An ask stays quiet while the asking agent's terminal is in front.
  seams.agent_in_front = [](const std::string& cwd) { return agent_in_front(cwd, true); };
  // Callbacks, seams and rules are all set before the pipe opens below, so a request that arrives
  // at once finds them in place.
  set_signal_seams(std::move(seams));
  signal.load_rules(always_rules_path());
  if (read_signal_flag()) {
    if (auto started = signal_server_start(signal, signal_pipe_name(), true); !started)
      log_line(fmt::format("signal: {}", started.error()));
  }

  if (!ctx.first_run) {
    build_bars(app);
    start_setup_threads(SetupSlot::after_bars, ctx);
    return {};
  }
  const StartAtSignIn autostart{[](bool on) { autostart_set(on); }, autostart_registered};
  // On a first run the bars are not built here. They are built in this path only when the setup
  // window cannot be, so that the user is not left with nothing on screen.
  first_run_ending(autostart, [&app] {
    app.loop().post([&app] { open_setup_window(app, [&app] { build_bars(app); }); });
  });
  return {};
}

}  // namespace velmoth
