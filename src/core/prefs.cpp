/*
 * Keeps the in-memory preference switches in step with the stored configuration and runs the hooks
 * that depend on them. At set-up the switches are loaded from the whole configuration, with
 * defaults for what is absent. Later changes arrive as a patch that is merged and saved first,
 * then applied key by key and announced as an event. Hooks are optional and are tested before each
 * call.
 */
#include "core/prefs.hpp"

#include "base/clock.hpp"
#include "core/config.hpp"
#include "core/core_services.hpp"
#include "core/data_folder.hpp"
#include "core/runtime.hpp"
#include "core/store.hpp"

namespace velmoth {
namespace {

// The key's boolean, or nothing for a missing key or a value of another kind.
std::optional<bool> boolean_at(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

void sync_clipboard_listener(const ServiceHooks& hooks) {
  if (auto& f = hooks.clipboard.sync_clipboard_listener) f();
}

// The per-monitor dock and vask windows are rebuilt on the run time, off the main thread.
void rebuild_bar_windows(const ServiceHooks& hooks) {
  // Takes a copy of the hook, because the task may run after this call has returned; moving the
  // copy leaves the registered hook usable.
  if (auto f = hooks.bar.create_bar_windows) spawn_task(std::move(f));
}

void remove_clipboard_folders() {
  (void)remove_dir_tree(data_file("clipboard"));
  (void)remove_dir_tree(data_file("clipboard.bad"));
}

void apply_prefs(CoreServices& services, const Json& prefs) {
  const ServiceHooks& hooks = services.hooks;
  Prefs& p = services.prefs;
  // When turning off, the hook runs while the switch still reads on, and the switch changes only
  // afterwards. Keys absent from the patch leave their switches alone.
  if (auto v = boolean_at(prefs, "screenTime")) {
    if (!*v)
      if (auto& f = hooks.screen_time.save_and_drop_day) f();
    p.set(Pref::screenTime, *v);
  }
  for (auto [key, pref] : {std::pair{"volumeOsd", Pref::volumeOsd}, {"brightOsd", Pref::brightOsd}}) {
    if (auto v = boolean_at(prefs, key)) {
      p.set(pref, *v);
      if (!*v)
        if (auto& f = hooks.osd.restore_volume_flyout) f();
    }
  }
  if (auto v = boolean_at(prefs, "clipHistory")) {
    p.set(Pref::clipHistory, *v);
    sync_clipboard_listener(hooks);
    // The folders are deleted under the history lock when that hook exists, so the deletion does
    // not run alongside other holders of the lock. The list is sent out afterwards, once the
    // deletion is done.
    if (!*v) {
      if (auto& with_lock = hooks.clipboard.with_history_lock)
        with_lock(remove_clipboard_folders);
      else
        remove_clipboard_folders();
    }
    if (auto& f = hooks.clipboard.emit_clip_list) f();
  }
  if (auto v = boolean_at(prefs, "shotShelf")) set_shot_shelf(services, *v);
  if (auto v = boolean_at(prefs, "copyShelf")) {
    p.set(Pref::copyShelf, *v);
    sync_clipboard_listener(hooks);
  }
  if (auto v = boolean_at(prefs, "multiBar")) {
    p.set(Pref::multiBar, *v);
    rebuild_bar_windows(hooks);
  }
  if (auto it = prefs.find("taskbarApps"); it != prefs.end()) {
    p.set_taskbar_apps(taskbar_apps_mode(*it));
    if (auto& f = hooks.bar.send_window_event) f(WindowEventMessage::windows_changed, 0);
  }
  if (auto v = boolean_at(prefs, "trayAll")) p.set(Pref::trayAll, *v);
  if (auto v = boolean_at(prefs, "topAll")) {
    p.set(Pref::topAll, *v);
    rebuild_bar_windows(hooks);
  }
}

}  // namespace

// Every switch starts off except brightOsd, the same default load_switches_at_setup uses when the
// key is missing.
Prefs::Prefs() {
  for (std::size_t i = 0; i < kCount; ++i) switches_[i].store(false);
  set(Pref::brightOsd, true);
}

TaskbarApps taskbar_apps_mode(const Json& value) {
  if (!value.is_string()) return TaskbarApps::where;
  const auto& s = value.get_ref<const std::string&>();
  if (s == "all") return TaskbarApps::all;
  if (s == "mainWhere") return TaskbarApps::main_where;
  return TaskbarApps::where;
}

void set_shot_shelf(CoreServices& services, bool on) {
  Prefs& p = services.prefs;
  p.set(Pref::shotShelf, on);
  if (!on) return;
  // The start time is set before the watch begins, so the watch never runs with an unset one.
  p.shot_since_.store(now_ms());
  auto& hooks = services.hooks.screenshots;
  if (hooks.forget_seen_files) hooks.forget_seen_files();
  // exchange answers the previous value, so only the first switch-on starts the watch; turning off
  // and on again does not start a second. Without a hook the flag stays unset and a later call can
  // still start it.
  if (hooks.start_watch && !p.shot_watch_started_.exchange(true)) hooks.start_watch();
}

void load_switches_at_setup(CoreServices& services) {
  Prefs& p = services.prefs;
  const ServiceHooks& hooks = services.hooks;
  auto read = read_config();
  const bool unreadable = !read.has_value();
  // A failed read, an absent configuration and one that is not an object all become null, so the
  // defaults apply. Only the failed read is remembered separately, for the deletion below.
  const Json cfg = (read && *read && (*read)->is_object()) ? **read : Json(nullptr);
  const bool have = cfg.is_object();
  auto on = [&](const char* key) { return have && boolean_at(cfg, key).value_or(false); };

  p.set(Pref::screenTime, on("screenTime"));
  p.set(Pref::volumeOsd, on("volumeOsd"));
  // On by default, so only an explicit false turns it off; a missing key or a value of another
  // type leaves it on.
  p.set(Pref::brightOsd, !(have && boolean_at(cfg, "brightOsd") == std::optional<bool>(false)));
  p.set(Pref::clipHistory, on("clipHistory"));
  // History off deletes the history on disk, also without a configuration (every switch then
  // starts from its default). A configuration that stayed unreadable may well have it on: the
  // history stays.
  if (!unreadable && !p.on(Pref::clipHistory)) remove_clipboard_folders();
  set_shot_shelf(services, on("shotShelf"));
  p.set(Pref::copyShelf, on("copyShelf"));
  sync_clipboard_listener(hooks);
  p.set(Pref::multiBar, on("multiBar"));
  p.set_taskbar_apps(have && cfg.contains("taskbarApps") ? taskbar_apps_mode(cfg["taskbarApps"])
                                                         : TaskbarApps::where);
  p.set(Pref::trayAll, on("trayAll"));
  p.set(Pref::topAll, on("topAll"));
}

std::expected<Json, std::string> set_prefs_command(CoreServices& services, const Json& prefs) {
  if (auto refused = patch_too_large(prefs)) return std::unexpected(std::move(*refused));
  // Held from reading to saving, so that two patches arriving together cannot each start from the
  // same old configuration and lose the other's keys.
  auto lock = lock_config();
  auto stored = read_prefs_config(config_path());
  if (!stored) return std::unexpected(std::move(stored.error()));
  merge_config(*stored, prefs);
  if (auto saved = save_config_value(*stored); !saved) return std::unexpected(std::move(saved.error()));
  // Released before the hooks and the event, so they do not run under the configuration lock. A
  // failed save has returned by then, so the switches never follow a patch that was not stored.
  lock.unlock();
  if (prefs.is_object()) apply_prefs(services, prefs);
  // Listeners receive only the patch, not the merged configuration.
  services.events.emit_all("prefs", prefs);
  return Json(nullptr);
}

}  // namespace velmoth
