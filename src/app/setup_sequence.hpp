// The setup sequence: the one start-up hook the application runs on the main thread before
// its loop turns. It starts the program's background threads from one ordered table, fixes the
// start instant, settles an installer that did not take, fills the signal channel's slots and
// then either sets up the bars (a normal start) or, on a first run, switches start at sign-in
// on once and opens the setup window. Nothing it meets is reported back to the shell; a thread
// marked fatal that cannot be created ends the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "app/builder.hpp"
#include "app/mode_handlers.hpp"
#include "core/events.hpp"
#include "core/notices.hpp"

namespace velmoth {

// The hook itself; `args` are the process's arguments. Always succeeds.
std::expected<void, std::string> setup_hook(Application& app, const Args& args);

// The monotonic instant the sequence fixes right after starting the hang watchdog; the first
// fix wins. None before it was fixed.
void fix_start_instant();
std::optional<std::chrono::steady_clock::time_point> start_instant();

// ---- the thread table ----

// Waits the given time; the shot timer's pauses go through it so a test can skip them.
using SetupWait = std::function<void(std::chrono::milliseconds)>;
using ThreadSpawner =
    std::function<std::expected<std::thread, std::string>(std::string name, std::function<void()> body)>;

// What the sequence hands its threads and their conditions.
struct SetupContext {
  std::weak_ptr<Application> app;
  Args args;
  bool first_run = false;
  ThreadSpawner spawn;  // spawn_thread unless a test gives another
  SetupWait wait;       // a real sleep unless a test gives another
};

// Where in the sequence a thread starts.
enum class SetupSlot : std::uint8_t {
  first,                 // first of all, before the start instant is fixed
  before_install_check,  // before the failed-install check
  after_install_check,   // after it, before the signal channel is wired
  after_bars,            // a normal start, after the bar set-up
};
enum class CreateFailure : std::uint8_t { ignored, fatal };

struct SetupThread {
  std::string_view name;
  SetupSlot slot;
  bool (*wanted)(const SetupContext& ctx);
  std::function<void()> (*body)(const SetupContext& ctx);
  CreateFailure on_failure;
};

// The table, in starting order.
std::span<const SetupThread> setup_threads();
// Starts, in table order, the threads of `slot` that are wanted, and lets go of each. A fatal
// creation failure panics with "<name>: <error>"; an ignored one is skipped.
void start_setup_threads(SetupSlot slot, const SetupContext& ctx);

// The body of velmoth-shot: after 9 s `shot` true to `bar` then `top`, after 21 s more false
// to both; failed sends are ignored.
void run_shot_timer(EventSink& app, const SetupWait& wait);

// ---- the failed-install check ----

struct InstallCheck {
  std::string running_version;
  std::string attempt_path;
  std::uint64_t now_ms = 0;
  StatusList* status = nullptr;
  std::function<void()> open_about;  // opens the settings window at "about", later
};
// An update-attempt naming a version newer than the running one that is at least 120 s old
// means the installer did not take: the updater state says so, its notice is raised, and the
// first time (no "shown" line yet) the file is rewritten with "shown" and the settings open at
// "about". An attempt that is not newer, or unreadable as versions, is deleted.
void failed_install_check(const InstallCheck& check);

// ---- the endings ----

// Start at sign-in as the first run uses it.
struct StartAtSignIn {
  std::function<void(bool on)> set;  // its result is not looked at
  std::function<bool()> registered;  // none: taken as off
};
// The first run's ending: the data folder made, start at sign-in switched on once (marker
// "setup-start-default", written only when it is on afterwards), then `open_setup`.
void first_run_ending(const StartAtSignIn& autostart, const std::function<void()>& open_setup);

}  // namespace velmoth
