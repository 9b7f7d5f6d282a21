/*
 * Puts the program together and runs it to an exit code: the configuration is made first, the
 * hooks and command handlers gathered in AppParts go to the builder, and the built application
 * runs its event loop. The handlers are filled before an application exists, so those that need
 * one share an AppCell, which stays empty until the set-up hook fills it. That hook connects bars,
 * previews, service hooks and the terminal, and calls setup_hook last. A start can also end
 * without running, when another instance takes it over or refuses it. Web-view failures and the
 * test commands enter through hooks of their own.
 */
#include "app/app_run.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "agents/agent_commands.hpp"
#include "agents/agents_commands.hpp"
#include "agents/signal_commands.hpp"
#include "app/agent_seams.hpp"
#include "app/autostart.hpp"
#include "app/bar_setup.hpp"
#include "app/browser_args.hpp"
#include "app/exit_sequence.hpp"
#include "app/hand_over.hpp"
#include "app/life_cycle_commands.hpp"
#include "app/media_wiring.hpp"
#include "app/menu_shell.hpp"
#include "app/mode_handlers.hpp"
#include "app/on_main.hpp"
#include "app/preview_window.hpp"
#include "app/process_entry.hpp"
#include "app/program_state.hpp"
#include "app/program_windows.hpp"
#include "app/setup_sequence.hpp"
#include "app/window_event_handler.hpp"
#include "apps/apps_commands.hpp"
#include "apps/icon_pick.hpp"
#include "apps/previews.hpp"
#include "apps/window_commands.hpp"
#include "apps/window_list.hpp"
#include "bar/fullscreen.hpp"
#include "bar/hits.hpp"
#include "bar/hotkeys.hpp"
#include "bar/mode_rules.hpp"
#include "bar/placement.hpp"
#include "bar/start_commands.hpp"
#include "bar/taskbar.hpp"
#include "bar/wallpaper.hpp"
#include "base/clock.hpp"
#include "base/panic.hpp"
#include "core/command_args.hpp"
#include "core/core_commands.hpp"
#include "core/data_folder.hpp"
#include "core/log.hpp"
#include "core/notices.hpp"
#include "day/cal_commands.hpp"
#include "day/gcal_account.hpp"
#include "day/page_stores.hpp"
#include "day/screen_time.hpp"
#include "day/weather.hpp"
#include "maint/maint_commands.hpp"
#include "media/app_audio.hpp"
#include "media/download_progress.hpp"
#include "media/downloads.hpp"
#include "media/idle.hpp"
#include "media/sysstat.hpp"
#include "media/volume_osd.hpp"
#include "platform/env.hpp"
#include "platform/single_instance.hpp"
#include "quick/kb_layout.hpp"
#include "quick/quick_commands.hpp"
#include "services/ai_commands.hpp"
#include "shelf/browser_entries.hpp"
#include "shelf/clip_commands.hpp"
#include "shelf/clip_watch.hpp"
#include "shelf/screenshots_watch.hpp"
#include "shelf/shelf_commands.hpp"
#include "shelf/shelf_intake.hpp"
#include "shelf/voice_notes.hpp"
#include "terminal/terminal.hpp"
#include "tray/badges.hpp"
#include "tray/dnd_commands.hpp"
#include "tray/parked_threads.hpp"
#include "tray/shell_hook.hpp"
#include "tray/toasts.hpp"
#include "tray/tray_commands.hpp"

namespace velmoth {
namespace {

// What the statistics thread pauses for. The vask counts as hidden while a full-screen window
// covers the primary monitor and every further vask window is hidden for one on its own.
SysstatNeighbours program_sysstat_neighbours() {
  SysstatNeighbours n;
  // Each callback reads its source when it is called, not when it is wired here, so later changes
  // of the idle time, display, session and windows are seen without setting the neighbours again.
  n.idle_ms = [] { return idle_ms(); };
  n.display_off = [] { return display_off().load(); };
  n.session_locked = [] { return session_locked().load(); };
  n.vask_hidden = [] { return every_vask_hidden(*program_bars()); };
  return n;
}

// The variable is read again at each call, and the exact text "1" alone turns the test commands
// on: unset, empty, "true" and "01" all count as off.
bool test_commands_on() {
  auto v = platform::get_env("VELMOTH_TEST_COMMANDS");
  return v && *v == "1";
}

// What the process-failure handler keeps for one application: when each web view last failed.
// The handler is in place for every window from its creation, so that a browser that dies
// before its first page has loaded is acted on like any other (a window left without its page
// would otherwise stay empty for good). Failures are reported on the main thread.
struct FailureWatch {
  FailureMemory memory;
};

AddressDecision on_page_address(Application& app, const std::string& label, bool flag) {
  // With the flag set there is no decision and the host is not asked for the address. Past this
  // point the flag passed on is therefore false, and an address that cannot be read goes on as an
  // empty string.
  if (flag) return AddressDecision::NoDecision;
  auto url = app.host().current_url(label);
  return page_address_answer(label, flag, url ? *url : std::string());
}

void on_process_failed(FailureWatch& watch, Application& app, const std::string& label,
                       platform::ProcessFailureKind kind) {
  // A failure can be reported for a window that is already gone. It is dropped here, before
  // anything is logged, remembered or reloaded.
  if (!app.host().has_window(label)) return;
  // This function only supplies the means. Which of these actions run, for this label and kind of
  // failure, is decided in on_webview_process_failed from the remembered failures.
  ProcessFailureActions actions;
  actions.append_crash_log = [](const std::string& line) { append_log(data_file("crash.log"), line); };
  actions.persist_webview_notice = [] { persist_notice("webview", ""); };
  actions.relaunch_self = [&app] { return relaunch_self(app); };
  actions.destroy_settings_window = [&app] { (void)app.host().destroy("settings"); };
  actions.reload = [&app](const std::string& l) { (void)app.host().reload(l); };
  actions.seconds_running = [] {
    // The recorded start instant is preferred, since it counts on the steady clock, which changes
    // of the system time do not move. Without one, uptime_ms stands in, divided by 1000 to give
    // seconds. Both ways cut fractions off: 59.9 seconds count as 59.
    const auto since = start_instant();
    if (!since) return uptime_ms() / 1000;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - *since).count());
  };
  on_webview_process_failed(watch.memory, actions, label, kind);
}

bool default_filter(Application& app, Invoke& call) {
  // The switch is tested first, so with the test commands off their names are not even looked at
  // and the call goes on untouched.
  return test_commands_on() && handle_test_command(app, call);
}

}  // namespace

bool handle_test_command(Application& app, Invoke& call) {
  const std::string& cmd = call.request.cmd;
  // Unknown names leave before the reply is touched, so the caller can still pass the call on.
  // This list also lets the last branch below stand for test_emit without testing its name: a name
  // added here needs a branch of its own.
  if (cmd != "test_echo" && cmd != "test_bytes" && cmd != "test_channel" && cmd != "test_emit" &&
      cmd != "test_stall" && cmd != "test_panic")
    return false;
  // Stands in for the arguments when the body is not JSON, such as raw bytes. It is null, so the
  // is_object checks below treat such a call as one without arguments. It is static because `a`
  // may refer to it.
  static const Json kNoArgs;
  const auto* args = std::get_if<Json>(&call.request.body);
  const Json& a = args ? *args : kNoArgs;
  ReplyHandle& reply = call.reply;
  if (cmd == "test_stall") {
    // Only an unsigned number is taken: {"ms": 250} stalls for 250 ms, while a missing, negative,
    // fractional or text value gives 0.
    const auto ms =
        a.is_object() && a.contains("ms") && a["ms"].is_number_unsigned() ? a["ms"].get<std::uint64_t>() : 0;
    const bool lock = a.is_object() && a.value("taskbar_lock", false);
    // The reply is moved into a shared pointer so that copies of the work share one handle. From
    // here on call.reply is spent, and the function returns true before the answer is given, which
    // happens on the main thread after the sleep.
    app.run_on_main([&app, ms, lock, held = std::make_shared<ReplyHandle>(std::move(reply))] {
      app.services().ring.record("test_stall");
      // Declared outside the condition so that the lock, when asked for, lasts until the work
      // ends, through the sleep and the answer. Without taskbar_lock it owns no mutex.
      std::unique_lock<std::mutex> windows;
      if (lock) windows = std::unique_lock(taskbar_window_lock());
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      held->answer_null();
    });
  } else if (cmd == "test_panic") {
    const std::string name = a.is_object() && a.contains("thread") && a["thread"].is_string()
                                 ? a["thread"].get<std::string>()
                                 : std::string("velmoth-test-panic");
    // The panic happens on a thread of its own, which nobody joins. The null answer therefore says
    // that the thread was started, not that the panic has been dealt with.
    auto thread = spawn_thread(name, [] { panic("test panic"); });
    if (thread) {
      thread->detach();
      reply.answer_null();
    } else {
      reply.answer_error(thread.error());
    }
  } else if (cmd == "test_echo") {
    reply.answer_json(a);
  } else if (cmd == "test_bytes") {
    Bytes bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    reply.answer_bytes(std::move(bytes));
  } else if (cmd == "test_channel") {
    // Arguments that are no object, a missing "on" and a value from_arg does not accept all end as
    // an empty optional, and so in the same error answer.
    auto channel = a.is_object() && a.contains("on")
                       ? Channel::from_arg(app.shared_from_this(), call.request.label, a["on"])
                       : std::nullopt;
    if (!channel) {
      reply.answer_error("command test_channel missing required key on");
      return true;
    }
    // The indexes are sent as listed, not sorted: [2, 0, 1] sends index 2 first, then 0, then 1,
    // so a test can have messages leave out of order. Entries that are not unsigned numbers are
    // skipped, and without "order" just the end marker goes out.
    for (const auto& i : a.value("order", Json::array())) {
      if (!i.is_number_unsigned()) continue;
      channel->send_at(i.get<std::uint64_t>(), {{"i", i}});
    }
    channel->end();
    reply.answer_null();
  } else {
    EventTarget target;
    if (a.is_object() && a.contains("target") && a["target"].is_string())
      target = a["target"].get<std::string>();
    std::string name;
    // A missing event leaves the name empty and the emission still goes ahead, while an event of
    // the wrong type is answered with an error and nothing is emitted.
    if (a.is_object() && a.contains("event")) {
      auto read = decode_arg<ArgKind::string>(a["event"]);
      if (!read) {
        reply.answer_error(invalid_args_text("event", cmd, read.error()));
        return true;
      }
      name = std::move(*read);
    }
    // A missing payload is sent as the JSON text "null".
    auto sent =
        emit_serialised(app, target, name, dump_json(a.is_object() ? a.value("payload", Json()) : Json()));
    if (sent)
      reply.answer_null();
    else
      reply.answer_error(sent.error());
  }
  // True means the call was taken, including the cases answered with an error.
  return true;
}

CommandHandlers program_commands(std::shared_ptr<AppCell> app) {
  CommandHandlers h;
  install_core_commands(h);
  install_autostart_commands(h);
  // Handlers below copy this pointer, so one later set on the cell reaches them all. A caller that
  // passes none gets handlers over a cell nobody fills.
  const auto cell = app ? std::move(app) : std::make_shared<AppCell>();
  install_life_cycle_commands(h, cell);
  install_window_commands(h);
  install_window_list_commands(h);
  install_apps_commands(h);
  install_preview_commands(h, program_previews());
  // A native menu hides the window preview first, at once: its modal loop holds the main thread.
  install_menu_commands(h, program_menu_shell(cell, [] { program_previews()->hide_for_menu(); }));
  install_shell_hook_commands(h);
  install_dnd_commands(h);
  day::install_cal_commands(h);
  day::install_weather_commands(h);
  day::install_page_store_commands(h);
  day::install_screen_time_commands(h);
  day::install_gcal_commands(h);
  install_maint_commands(h, program_version());
  // The neighbours are set on the shared statistics object before its commands are installed.
  program_sysstat().set_neighbours(program_sysstat_neighbours());
  install_sysstat_commands(h, program_sysstat());
  install_downloads_commands(h, program_downloads());
  install_download_progress_commands(h, program_download_progress());
  // Shared with the bar's window-events thread once it runs.
  install_mode_rules_command(h, program_mode_rules());
  install_kb_layout_commands(h);
  install_quick_commands(h);
  const auto bars = program_bars();
  // The window handle is loaded at each pick, so the handler does not keep the value it had at
  // installation.
  install_icon_pick_command(h, [bars] { return bars->vask.window.load(); });
  install_placement_commands(h, bars);
  install_taskbar_commands(h, bars);
  install_hotkey_commands(h, program_hotkeys());
  install_start_commands(h, bars);
  install_hit_commands(h, program_hit_loop());
  install_wallpaper_commands(h, bars);
  install_tray_commands(h, bars);
  install_toast_commands(h);
  install_badge_commands(h, wake_parked_threads, wake_app_audio);
  install_media_commands(h, program_media_window_hooks());
  install_ai_commands(h);
  install_signal_commands(h);
  // The shelf's way to the main thread. False means the work was not queued, because the cell has
  // no application or its loop is quitting. True means queued, not finished.
  shelf::install_shelf_commands(h, {[cell](std::function<void()> work) {
                                  auto a = cell->get();
                                  if (!a || a->loop().quitting()) return false;
                                  a->run_on_main(std::move(work));
                                  return true;
                                }});
  shelf::install_voice_note_commands(h);
  shelf::install_entry_commands(h, signal_switch);
  install_agents_commands(h);
  install_terminal_commands(h);
  install_agent_commands(h);
  shelf::install_clip_commands(h);
  return h;
}

AppParts default_app_parts(const std::vector<std::string>& args) {
  AppParts parts;
  // The same cell goes to the command handlers now and to the set-up hook below, which fills it.
  // With two separate cells the handlers would never find the application.
  auto cell = std::make_shared<AppCell>();
  parts.commands = program_commands(cell);
  parts.filter = default_filter;
  parts.window_event = on_program_window_event;
  parts.webview_created = [](Application& app, const std::string& label) {
    // Matches "top" and labels such as "top-2", but not "topbar" or "bar-2": the dash is part of
    // the prefix.
    if (label == "top" || label.starts_with("top-")) shelf::outside_drop_to_window(app.host(), label);
  };
  parts.second_launch = on_second_launch;
  // The arguments are captured by copy because the hook runs later, when the caller's vector may
  // be gone.
  parts.setup = [args, cell](Application& app) {
    // The bars and the program's own windows know the application before any page can call.
    attach_program_bars(app);
    connect_previews(app, *program_previews(), program_bars());
    cell->set(app.weak_from_this());
    connect_agent_seams(app);
    ShellHooks& shell = app.services().hooks.shell;
    // The hooks below hold the application weakly and lock it at each call. They are kept in its
    // services, where a shared pointer could keep it alive through itself. Once it is gone, they
    // do nothing.
    std::weak_ptr<Application> weak = app.weak_from_this();
    shell.open_terminal = [weak] {
      if (auto a = weak.lock()) open_terminal_window(*a, false);
    };
    shell.open_settings = [weak] {
      if (auto a = weak.lock()) open_settings_window(*a, "");
    };
    // Switching the volume or brightness pop-up off gives Windows' flyout back at once.
    app.services().hooks.osd.restore_volume_flyout = restore_volume_flyout;
    // The Screenshots watcher, which set_shot_shelf starts the first time the switch is on.
    app.services().hooks.screenshots.forget_seen_files = shelf::forget_seen_files;
    app.services().hooks.screenshots.start_watch = [&services = app.services()] {
      shelf::screenshots_watch_start(services);
    };
    // The terminal's sessions send their output through the page's channel, while its window is
    // there; the page says what its emulator took (term_ack).
    TerminalHooks terminal;
    terminal.channel = [weak](const std::string& label,
                              const std::string& on) -> std::optional<OutputChannel> {
      auto a = weak.lock();
      if (!a) return std::nullopt;
      // The channel is bound to the label and the page's "on" value. Each callback below holds its
      // own copy of it, and the sending ones answer true without checking delivery.
      auto channel = Channel::from_arg(a, label, Json(on));
      if (!channel) return std::nullopt;
      return OutputChannel{[channel](const Json& m) mutable {
                             channel->send(m);
                             return true;
                           },
                           [channel]() mutable { channel->end(); },
                           /*paced=*/true,
                           [channel](std::string_view text) mutable {
                             channel->send_text("data", text);
                             return true;
                           }};
    };
    // The host's windows belong to the main thread: the session's start asks there.
    terminal.terminal_window_open = [weak] {
      // No answer from the main thread, for instance because the application is gone, counts as no
      // terminal window.
      return on_main<bool>(weak, [](Application& a) { return a.host().has_window("terminal"); })
          .value_or(false);
    };
    set_terminal_hooks(std::move(terminal));
    // The clipboard watcher, woken by the shell-hook window, which is its listener.
    shelf::install_clipboard_hooks(app.services(), shell_hook_window);
    // Runs last, so whatever it starts finds the cell, the service hooks and the terminal hooks in
    // place. Its result is the result of the whole set-up.
    return setup_hook(app, args);
  };
  parts.run_event = on_run_event;
  // One memory for all windows: the handler holds it by shared pointer, so copies of the handler
  // still see the same earlier failures.
  auto watch = std::make_shared<FailureWatch>();
  parts.process_failed = [watch](Application& app, const std::string& label,
                                 platform::ProcessFailureKind kind) {
    on_process_failed(*watch, app, label, kind);
  };
  return parts;
}

int run_application(const std::vector<std::string>& args) {
  return run_application(args, default_app_parts(args));
}

int run_application(const std::vector<std::string>& args, AppParts parts) {
  // The configuration is produced on a thread of its own (with the platform's 8 MiB stack).
  std::optional<AppConfig> config;
  // Written on the maker thread and read after the join, which orders the two, so neither this nor
  // `config` needs a lock.
  bool failed = false;
  auto maker = spawn_thread("velmoth-config", [&] {
    try {
      config = make_app_config();
    } catch (...) {
      // Set before the exception is passed on, so that the starting thread can tell after the join
      // that no configuration was made.
      failed = true;
      throw;
    }
  });
  if (!maker) panic("unable to create thread with 8MiB stack");
  // The thread works on this function's locals by reference, so it must have ended before they are
  // read or go out of scope.
  maker->join();
  if (failed || !config) {
    std::fputs("the generated configuration failed during creation\n", stderr);
    return kPanicExitCode;
  }

  AppBuilder builder;
  // The order of this chain matters at its end: config moves the configuration away, so the
  // updater key has to be read from it earlier.
  builder.on_page_load(parts.page_load)
      .on_webview_created(parts.webview_created)
      .on_page_address(on_page_address)
      .updater(UpdaterSettings{config->updater_public_key})
      .single_instance(args, parts.second_launch)
      .on_window_event(parts.window_event)
      .commands(std::move(parts.commands))
      .command_filter(parts.filter)
      .on_process_failed(parts.process_failed)
      .setup(parts.setup)
      .config(std::move(*config));
  auto app = builder.build();
  // Three outcomes are told apart: a start handed over ends with 0, one the running instance did
  // not take ends with its own exit code and a line on standard error, and the rest is a panic.
  if (!app) {
    if (app.error().handed_over) return 0;
    if (app.error().not_taken) {
      // Not a failure of this program: the running one is busy or refused. Said plainly.
      std::fputs(("velmoth: " + app.error().message + "\n").c_str(), stderr);
      return kHandOverNotTakenExitCode;
    }
    panic("Larkspan failed to start " + app.error().message);
  }
  return (*app)->run(parts.run_event);
}

int ask_running_instance(const std::vector<std::string>& args) {
  auto asked = platform::hand_over_to_instance(std::string(kBundleIdentifier), args,
                                               platform::current_working_folder());
  // Covers the asking itself going wrong. An instance that was reached but did not take the
  // arguments is handled in the default case below, which prints its reason and ends with the same
  // code.
  if (!asked) {
    std::fputs(("velmoth: " + asked.error() + "\n").c_str(), stderr);
    return kHandOverNotTakenExitCode;
  }
  switch (asked->claim) {
    case platform::InstanceClaim::HandedOver: return 0;
    case platform::InstanceClaim::NoInstance: return kNoInstanceExitCode;
    default:
      std::fputs(("velmoth: " + asked->reason + "\n").c_str(), stderr);
      return kHandOverNotTakenExitCode;
  }
}

}  // namespace velmoth
