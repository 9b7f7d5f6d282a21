/*
 * Creates the two bar windows, stores their handles in the shared `Bars` object and then starts
 * the background services from one ordered table. Control enters at `build_bars`, which carries
 * the window work to the main thread and runs the table on its caller's thread. The `Application`
 * and `Bars` are wired together before the first window is made, because hooks on both sides reach
 * through each other afterwards. Most of the rest is glue: small closures that let the window
 * list, screen time, the notification readers and the hook threads ask for program state without
 * holding a copy of it. Closures that outlive the set-up capture the bars, the services or a weak
 * application, not the short-lived `ServiceContext`.
 */
#include "app/bar_setup.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

#include "agents/session_monitor.hpp"
#include "agents/wsl_readers.hpp"
#include "app/app_config.hpp"
#include "app/bar_shell.hpp"
#include "app/browser_args.hpp"
#include "app/guard.hpp"
#include "app/media_wiring.hpp"
#include "app/on_main.hpp"
#include "app/program_state.hpp"
#include "app/startup_checks.hpp"
#include "apps/app_watchers.hpp"
#include "apps/window_list.hpp"
#include "bar/bar_windows.hpp"
#include "bar/fullscreen.hpp"
#include "bar/hits.hpp"
#include "bar/hotkeys.hpp"
#include "bar/strips.hpp"
#include "bar/taskbar.hpp"
#include "bar/wallpaper.hpp"
#include "bar/window_events.hpp"
#include "bar/winevent_hooks.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "core/core_services.hpp"
#include "core/log.hpp"
#include "core/prefs.hpp"
#include "core/process_identity.hpp"
#include "core/windows_build.hpp"
#include "day/cal_feed.hpp"
#include "day/screen_time.hpp"
#include "media/app_audio.hpp"
#include "media/feed_wake.hpp"
#include "media/idle.hpp"
#include "platform/input.hpp"
#include "platform/window.hpp"
#include "quick/audio_outputs.hpp"
#include "quick/kb_layout.hpp"
#include "services/claude_usage.hpp"
#include "shelf/shelf_intake.hpp"
#include "shelf/shelf_sweep.hpp"
#include "tray/badges.hpp"
#include "tray/shell_hook.hpp"
#include "tray/toasts.hpp"
#include "tray/tray_host.hpp"
#include "tray/tray_items.hpp"

namespace velmoth {
namespace {

// The dock and vask get the full argument set of the shared browser.
static_assert(kFullBrowserArgs.size() == 139);

// `failed` means the program has already been told to exit. `no_handle` means the windows were
// made but one gave no native handle: nothing calls exit, and `build_bars` skips the service
// steps.
enum class WindowsBuilt { yes, failed, no_handle };

// Builds `bar` and `top` in configuration order (the dock first).
bool build_windows(Application& app) {
  // Other declared windows are passed over here. The first failure returns at once, so with a
  // failed `bar` the `top` window is not attempted.
  for (const auto& w : app.config().windows) {
    if (w.label != "bar" && w.label != "top") continue;
    auto spec = declared_window_spec(app.config(), w);
    set_window_browser_args(spec, browser_args(kFullBrowserArgs));
    if (auto made = app.create_window(std::move(spec)); !made) {
      log_line(fmt::format("bars: the {} window failed ({})", w.label, made.error()));
      webview2_missing_box(made.error());
      // Without its windows the program would show nothing and yet hold the single instance,
      // so that no later start could come up: it ends as a start-up check that refuses does.
      app.exit(0);
      return false;
    }
  }
  return true;
}

// Steps 2 to 7 of the set-up, on the main thread: the windows, the milestone, the stand-down
// flag, the taskbar target, and the window handles with their app-bar registration.
WindowsBuilt set_up_windows(Application& app, Bars& bars) {
  // Comes before any window exists, since a page may call in as soon as its window loads and must
  // then find the shell and the bar hooks filled.
  attach_program_bars(app);
  if (!build_windows(app)) return WindowsBuilt::failed;
  log_once_uptime("bar windows built");
  bars.stand_down.store(is_remote_session());
  const auto taskbars = find_shell_window();
  // Zero stands for "no taskbar found"; `front()` on the empty list would be undefined.
  bars.taskbar_target.store(taskbars.empty() ? 0 : taskbars.front());
  // Each label is paired with the atomic slot that keeps its handle, so both windows go through
  // the same steps, the dock first.
  const std::array<std::pair<const char*, std::atomic<platform::Hwnd>*>, 2> slots = {
      std::pair{"bar", &bars.dock.window}, std::pair{"top", &bars.vask.window}};
  for (auto [label, slot] : slots) {
    // A label missing from the configuration was never built and left no error in `build_windows`.
    // That is a broken configuration rather than a run-time failure, hence the panic.
    if (!app.host().has_window(label)) panic(std::string(label) + " window");
    auto handle = app.host().native_handle(label);
    if (!handle) {
      log_line(fmt::format("bars: start failed ({})", handle.error()));
      return WindowsBuilt::no_handle;
    }
    // The exchange publishes the handle and tells whether the slot was empty before. Only the
    // change from 0 to a handle registers the app bar, so a slot that was already filled gets the
    // new handle but no second registration.
    if (slot->exchange(*handle) == 0) appbar_register(bars, *handle);
  }
  // The owner of the shelf's clipboard, file dialog and drags.
  shelf::set_top_window_handle(bars.vask.window.load());
  return WindowsBuilt::yes;
}

// The result of steps that have no failure to report, so that they fit the signature of
// `ServiceStep::start`.
std::expected<void, std::string> done() { return {}; }

// What the notification readers pace themselves by.
PollInputs program_poll_inputs(const std::shared_ptr<Bars>& bars) {
  // Functions rather than values, so a reader sees the state at the moment it asks. The last one
  // holds the `Bars` strongly and keeps them alive as long as the inputs are.
  PollInputs in;
  in.input_desktop = [] { return platform::input_desktop_open(); };
  in.idle_ms = [] { return idle_ms(); };
  in.bars_started = [] { return program_state().bars_started.load(); };
  in.full_screen = [bars] { return bars->full_screen.load(); };
  return in;
}

}  // namespace

GuardHooks program_guard_hooks() {
  // Every hook goes back to `program_state()` when called. Nothing is cached, so a guard recorded
  // or cleared later is seen by the next question.
  GuardHooks h;
  h.recorded = [] { return program_state().guard.get().has_value(); };
  h.alive = [] {
    // The record is fetched once and the same copy is tested and used, so a `clear` in between
    // cannot empty it under the check. No record answers false, and so does any liveness result
    // other than `ours`.
    const auto guard = program_state().guard.get();
    return guard && guard_process_alive(*guard) == GuardLiveness::ours;
  };
  h.clear = [] { program_state().guard.clear(); };
  h.start_done = [] { return program_state().guard_start_done.load(); };
  h.start = [] { start_guard_thread(); };
  return h;
}

namespace {

// What the window list asks of the program: its own listed windows, the main dock window and
// the further dock windows of the bar registry.
WindowListHooks window_list_hooks(const std::shared_ptr<Bars>& bars) {
  WindowListHooks h;
  // Held weakly, so the window list does not keep the `Bars` alive. Once they are gone the hooks
  // answer an empty list or a zero handle.
  std::weak_ptr<Bars> weak = bars;
  h.own_windows = [weak] {
    std::vector<platform::Hwnd> own;
    const auto b = weak.lock();
    if (!b || !b->shell) return own;
    // A window that is not open has no handle and is simply left out. Each query is carried to the
    // main thread by the shell and waited for, so a caller on another thread must not hold a lock
    // that the main thread may want.
    for (const char* label : {"terminal", "settings", "setup"})
      if (auto handle = b->shell->native_handle(label)) own.push_back(*handle);
    return own;
  };
  h.main_dock_window = [weak] {
    const auto b = weak.lock();
    return b ? b->dock.window.load() : platform::Hwnd{0};
  };
  h.dock_windows = [weak] {
    std::vector<DockWindow> docks;
    // `bar_windows` hands back entries whose strings are moved into the result, so each entry is
    // spent after its turn in the loop.
    if (const auto b = weak.lock())
      for (auto& w : bar_windows(*b)) docks.push_back({std::move(w.label), std::move(w.device)});
    return docks;
  };
  return h;
}

// What the WinEvent hook thread asks of the program: the shell-hook window's registration and
// the window list's last handles.
WinEventLinks winevent_links() {
  // Both links look up the live object on every call, so the hook thread can be started before the
  // shell hook is registered or the window list has been filled.
  WinEventLinks links;
  links.shell_hook_registered = [] { return shell_hook_active().load(); };
  links.listed = [](platform::Hwnd h) { return window_list().is_listed(h); };
  return links;
}

// The tick's check: with the shell hook registered, the show/hide hook follows Explorer's process.
void rehook_when_explorer_changed() {
  if (!shell_hook_active().load()) return;
  const auto taskbars = find_shell_window();
  // Without a taskbar the process counts as 0. If the hook belongs to process 4120 and Explorer
  // comes back as 5288, the two differ and the hook is made anew; while both stay 4120 nothing is
  // done, which keeps the regular tick cheap.
  const std::uint32_t pid =
      taskbars.empty() ? 0 : platform::get_window_thread_process_id(taskbars.front()).process_id;
  if (show_hide_hook_process() != pid) rehook_show_hide();
}

}  // namespace

void attach_program_bars(Application& app) {
  // The mutex makes the test and the wiring one step, so two callers cannot both attach. The
  // application is remembered weakly: a new one that happens to get the address of a destroyed one
  // is still attached, because the old weak pointer no longer locks.
  static std::mutex mutex;
  static std::weak_ptr<Application> attached;
  std::lock_guard lock(mutex);
  if (auto now = attached.lock(); now && now.get() == &app) return;
  attached = app.weak_from_this();
  const auto bars = program_bars();
  bars->shell = make_bar_shell(app);
  // A plain pointer into the application, so the bars must not use it after the application is
  // gone. In the other direction, the hook set below holds the bars by shared pointer.
  bars->services = &app.services();
  bars->guard = program_guard_hooks();
  BarHooks& hooks = app.services().hooks.bar;
  // The same sync that the "extra bar windows" step starts, offered here so that core code can ask
  // for it without knowing the bar code.
  hooks.create_bar_windows = [bars] { start_bar_windows_sync(*bars); };
  bars->neighbours.window_lists = dock_window_lists(app.services().prefs);
  bars->neighbours.feed_everything = [] { wake_feed(kWakeMedia); };
  set_shell_hook_power_wake([] { wake_feed(kWakePower); });
  // The hooks go through `bars->shell`, which is why the shell is set first; with a null shell the
  // list of own windows would come back empty.
  window_list().set_hooks(window_list_hooks(bars));
  connect_hit_loop(*bars, program_hit_loop());
  hooks.foreground_app = foreground_exe;
  // The code means something for session changes only; callers without one send none.
  hooks.send_window_event = [](WindowEventMessage kind, std::uint32_t code = 0) {
    send_window_event(kind, code);
  };
}

namespace {

// What screen time reads of the desktop, the bars and the preferences, and where it reports a
// failed save (the notice "screentime").
day::ScreenTimeSources screen_time_sources(CoreServices& services, std::shared_ptr<Bars> bars) {
  day::ScreenTimeSources s;
  // Asked again on each use, so switching the preference takes effect without restarting the
  // thread. The services are captured by reference and must outlive these sources.
  s.enabled = [&services] { return services.prefs.on(Pref::screenTime); };
  s.foreground = [] { return platform::get_foreground_window(); };
  s.idle_ms = []() -> std::optional<std::uint64_t> {
    const auto last = platform::get_last_input_info();
    if (!last) return std::nullopt;
    // The tick count is 32 bits wide and wraps after about 49.7 days. Cutting the difference to 32
    // bits keeps it right across the wrap: with the last input at 4294967290 and now at 10, the
    // result is 16 ms. Without a last input the answer is "unknown", not 0.
    return static_cast<std::uint32_t>(platform::get_tick_count() - *last);
  };
  s.image_path = [](platform::Hwnd window) {
    // Process 0 means the window is already gone or was none; the empty path then stands for "no
    // program".
    const auto pid = platform::get_window_thread_process_id(window).process_id;
    return pid == 0 ? std::string() : process_image_path_of(pid);
  };
  s.display_name = [](const std::string& path) {
    // Programs without a file description are named after their path instead, so a name comes back
    // either way.
    return exe_file_description(path).value_or(name_from_exe_path(path));
  };
  s.full_screen = [bars] { return bars->full_screen.load(); };
  s.wake_ms = [] { return resume_time_ms().load(); };
  // Called with an error it raises the notice, with none it clears it, so one good save after a
  // failed one takes the notice down again.
  s.saved = [&services](const std::optional<std::string>& error) {
    if (error)
      services.status.raise("screentime", "");
    else
      services.status.clear("screentime");
  };
  return s;
}

}  // namespace

// Builds the table and runs nothing. The closures receive the context as a parameter, and that
// context is a local of `build_bars`: a thread's closure must copy what it needs out of `c` and
// must not capture `c` itself.
std::vector<ServiceStep> service_steps() {
  constexpr bool fatal = true;
  constexpr bool logged = false;
  // An empty start: the subsystem that owns the thread is not built yet. Each keeps its place,
  // its failure text and what the set-up hands it or publishes for it.
  return {
      {"velmoth-windows", fatal, "velmoth-windows",
       [](ServiceContext& c) -> std::expected<void, std::string> {
         // All callbacks, the screen-time sources and the hooks are put in place before the thread
         // is started at the end of this step, so its first event or tick finds them complete.
         WindowEventsOptions options;
         options.later.wallpaper = [bars = c.bars] { wallpaper_tick(*bars); };
         options.later.start_hook_threads = [] {
           start_hook_threads({winevent_links(), program_hit_loop()});
         };
         options.later.rehook_show_hide = rehook_when_explorer_changed;
         options.mode_rules = program_mode_rules();
         day::program_screen_time().set_sources(screen_time_sources(c.app.services(), c.bars));
         c.app.services().hooks.screen_time.save_and_drop_day = [] {
           day::program_screen_time().save_and_drop();
         };
         options.later.foreground_changed = [] {
           // The front window is read once and given to both calls. Two reads could return
           // different windows if the focus moved in between.
           const auto front = platform::get_foreground_window();
           day::program_screen_time().charge(front);
           note_foreground_window(front);
         };
         options.later.screen_time_tick = [bars = c.bars] {
           day::program_screen_time().tick(bars->full_screen.load());
         };
         // The last layout sits behind a shared pointer so that copies of this closure share one
         // memory; a plain capture would be const here and would be duplicated with each copy of
         // the `std::function`.
         options.later.keyboard_layout = [services = &c.app.services(),
                                          last = std::make_shared<std::optional<KbLayout>>()] {
           if (auto changed = kb_layout_changed(*last, input_target_window()))
             emit_kblayout(*services, *changed);
         };
         // The shell-hook window's input-language notice; it keeps its own last-sent layout.
         c.app.services().hooks.keyboard.language_changed =
             [services = &c.app.services(), last = std::make_shared<std::optional<KbLayout>>()] {
               if (auto changed = kb_layout_changed(*last, input_target_window()))
                 emit_kblayout(*services, *changed);
             };
         if (!start_window_events(c.bars, std::move(options)))
           return std::unexpected(std::string("the thread could not be created"));
         return {};
       }},
      {"velmoth-hits", fatal, "hit thread",
       [](ServiceContext&) { return start_hit_thread(program_hit_loop()); }},
      {"preference switches", fatal, "",
       [](ServiceContext& c) {
         // Stands before the next step, which already tests a preference switch.
         load_switches_at_setup(c.app.services());
         return done();
       }},
      {"extra bar windows", fatal, "",
       [](ServiceContext& c) {
         if (c.app.services().prefs.on(Pref::multiBar)) start_bar_windows_sync(*c.bars);
         return done();
       }},
      {"velmoth-top", fatal, "top thread",  // publishes its thread handle
       [](ServiceContext& c) { return start_live_feed(live_feed_outlets(c.app, c.bars)); }},
      {"velmoth-tiles", fatal, "velmoth-tiles",  // after the per-app audio wake channel
       [](ServiceContext& c) {
         return start_app_audio(app_audio_hooks(c.app, c.bars), on_default_output_changed());
       }},
      {"output switch probe", fatal, "",  // a job on the MTA worker
       [](ServiceContext&) {
         output_switch_probe();
         return done();
       }},
      {"velmoth-toasts", fatal, "toasts thread",  // toasts and badges: the parked-thread list
       [](ServiceContext& c) -> std::expected<void, std::string> {
         ToastOutlets outlets;
         outlets.emit_toast = [&services = c.app.services()](const Json& r) {
           services.events.emit_all("toast", r);
         };
         // Worked out afresh at each call, so the reader's pace follows idleness, full screen and
         // the input desktop as they change. The badges below get the inputs themselves instead.
         outlets.poll_secs = [bars = c.bars] { return reader_poll_secs(program_poll_inputs(bars)); };
         if (!start_toast_reader(std::move(outlets)))
           return std::unexpected(std::string("the thread could not be created"));
         return {};
       }},
      {"velmoth-badges", fatal, "badges thread",
       [](ServiceContext& c) -> std::expected<void, std::string> {
         BadgesOutlets outlets;
         outlets.emit_badges = [&services = c.app.services()](const Json& m) {
           services.events.emit_all("badges", m);
         };
         outlets.windows_build = [] { return windows_build(); };
         outlets.poll = program_poll_inputs(c.bars);
         outlets.wake_app_audio = wake_app_audio;
         if (!start_badges(std::move(outlets)))
           return std::unexpected(std::string("the thread could not be created"));
         return {};
       }},
      {"velmoth-osd", fatal, "velmoth-osd",  // on builds 0 and 22000 on
       [](ServiceContext& c) { return start_volume_osd(c.app, c.bars); }},
      {"velmoth-bright", fatal, "velmoth-bright",  // brightness handle cell; builds 0 and 22000 on
       [](ServiceContext& c) { return start_brightness(c.app); }},
      {"velmoth-tray", fatal, "velmoth-tray",
       [](ServiceContext& c) -> std::expected<void, std::string> {
         auto outlets = tray_host_outlets(c.app.services(), *c.bars);
         outlets.idle_ms = [] { return idle_ms(); };
         // The neighbours are published before the tray thread starts, so other bar code can ask
         // for the tray window from the thread's first moment.
         c.bars->neighbours.tray_host_window = tray_host_window;
         c.bars->neighbours.tray_host_ended = tray_host_ended;
         c.bars->neighbours.tray_interval_ms = tray_health_interval_ms;
         if (!start_tray_host(std::move(outlets)))
           return std::unexpected(std::string("the thread could not be created"));
         return {};
       }},
      {"velmoth-cal", fatal, "velmoth-cal",
       [](ServiceContext& c) -> std::expected<void, std::string> {
         day::CalFeedOutlets outlets;
         // Weak, because the thread may still report while the application goes away; the event is
         // then dropped. While it is being sent, the locked pointer keeps the application alive.
         outlets.emit_cal = [app = c.app.weak_from_this()] {
           if (auto a = app.lock()) a->services().events.emit_all("cal");
         };
         outlets.log = [](const std::string& line) { log_line(line); };
         if (!day::start_calendar_thread(std::move(outlets)))
           return std::unexpected(std::string("the thread could not be created"));
         return {};
       }},
      {"velmoth-wsl", fatal, "velmoth-wsl", [](ServiceContext&) { return start_wsl_thread(); }},
      {"velmoth-agents", fatal, "agents scan thread",
       [](ServiceContext& c) {
         return start_agents_thread(
             [app = c.app.weak_from_this()](const Json& payload) {
               if (auto a = app.lock()) a->services().events.emit_all("agents", payload);
             },
             [] { return idle_ms(); });
       }},
      {"velmoth-claude-usage", fatal, "velmoth-claude-usage",
       [](ServiceContext& c) {
         return start_claude_usage_thread(claude_usage_outlets(
             [&services = c.app.services()](const std::string& card) {
               // A card that cannot be read as JSON is sent as null instead of being dropped, so
               // the page still gets its event.
               services.events.emit_all("claude-usage", parse_json(card).value_or(Json()));
             },
             [] { return idle_ms(); }));
       }},
      {"velmoth-keys", fatal, "velmoth-keys",
       [](ServiceContext&) {
         // Detached, as no one joins it: the thread runs until the process ends or it returns by
         // itself.
         start_keys_thread(program_hotkeys()).detach();
         return done();
       }},
      {"velmoth-watch (each Start-menu shortcut folder)", logged, "watch: thread failed: {}",
       [](ServiceContext&) { return start_shortcut_watchers(); }},
      {"velmoth-lnk-scan", logged, "recent: shortcut scan thread failed: {}",
       [](ServiceContext&) { return start_shortcut_scan(); }},
      {"velmoth-shelf", logged, "shelf: thread failed ({})",  // publishes its wake
       [](ServiceContext& c) { return shelf::start_shelf_sweep(c.app.services()); }},
      {"velmoth-watch (pinned taskbar folder)", logged, "watch: thread failed: {}",
       [](ServiceContext& c) {
         // Sent to the dock's page alone, unlike the events above that go to all windows.
         return start_pins_watcher([app = c.app.weak_from_this()] {
           if (auto a = app.lock()) a->services().events.emit_to("bar", "taskbar-pins");
         });
       }},
      // Its own failures are its own: a thread it cannot make is a panic with its name.
      {"velmoth-guard-start", fatal, "velmoth-guard-start",
       [](ServiceContext&) {
         start_guard_thread();
         return done();
       }},
  };
}

// Each step runs on the calling thread and has returned before the next begins; only the threads
// it started go on beside the rest.
void run_service_steps(const std::vector<ServiceStep>& steps, ServiceContext& context) {
  for (const auto& step : steps) {
    if (!step.start) continue;
    auto started = step.start(context);
    if (started) continue;
    // The two kinds use `failure` differently. A fatal one is a plain prefix: "hit thread" with
    // the error "x" gives "hit thread: x". A logged one is itself a format text: "shelf: thread
    // failed ({})" gives "shelf: thread failed (x)". It needs `fmt::runtime` because the text is
    // not known at compile time, and changing a step's kind means rewriting its text too.
    if (step.fatal) panic(fmt::format("{}: {}", step.failure, started.error()));
    log_line(fmt::format(fmt::runtime(step.failure), started.error()));
  }
}

void build_bars(Application& app) {
  // The exchange lets exactly one caller through, even when several threads arrive together. The
  // flag is set before the work and not reset, so a set-up that fails is not tried again in this
  // process.
  if (program_state().bars_started.exchange(true)) return;
  const auto bars = program_bars();
  // Waits for the main thread to finish, or runs at once when already on it, which is why the
  // lambda may capture the local `bars` by reference.
  const auto built = on_main<WindowsBuilt>(app.weak_from_this(),
                                           [&bars](Application& a) { return set_up_windows(a, *bars); });
  // Nothing: the application is ending and dropped the work.
  if (!built || *built == WindowsBuilt::failed) return;
  if (*built == WindowsBuilt::yes) {
    // The context lives only until the steps have run, while the copied `bars` pointer lives on in
    // the closures that took it.
    ServiceContext context{app, bars};
    run_service_steps(service_steps(), context);
  }
  log_once_uptime("services started");
}

}  // namespace velmoth
