#include "core/prefs.hpp"

#include <array>
#include <atomic>

#include "base/clock.hpp"
#include "core/config.hpp"
#include "core/data_folder.hpp"
#include "core/runtime.hpp"
#include "core/service_hooks.hpp"
#include "core/store.hpp"

namespace velmoth {
namespace {

constexpr std::size_t kPrefCount = 9;

// Values before set-up: all off except brightOsd.
constexpr std::array<bool, kPrefCount> kDefaults{false, false, true, false, false, false, false, false, false};

std::array<std::atomic<bool>, kPrefCount> g_prefs;
std::atomic<std::uint8_t> g_taskbar_apps{0};
std::atomic<std::uint64_t> g_shot_since{0};
std::atomic<bool> g_shot_watch_started{false};

struct InitDefaults {
  InitDefaults() {
    for (std::size_t i = 0; i < kPrefCount; ++i) g_prefs[i].store(kDefaults[i]);
  }
} g_init_defaults;

std::atomic<bool>& slot(Pref p) { return g_prefs[static_cast<std::size_t>(p)]; }

// The key's boolean, or nothing for a missing key or a value of another kind.
std::optional<bool> boolean_at(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

void sync_clipboard_listener() {
  if (auto& f = service_hooks().clipboard.sync_clipboard_listener) f();
}

// The per-monitor dock and vask windows are rebuilt on the run time, off the main thread.
void rebuild_bar_windows() {
  if (auto f = service_hooks().bar.create_bar_windows) spawn_task(std::move(f));
}

void remove_clipboard_folders() {
  (void)remove_dir_tree(data_file("clipboard"));
  (void)remove_dir_tree(data_file("clipboard.bad"));
}

void apply_prefs(const Json& prefs) {
  auto& hooks = service_hooks();
  if (auto v = boolean_at(prefs, "screenTime")) {
    if (!*v)
      if (auto& f = hooks.screen_time.save_and_drop_day) f();
    set_pref(Pref::screenTime, *v);
  }
  for (auto [key, pref] : {std::pair{"volumeOsd", Pref::volumeOsd}, {"brightOsd", Pref::brightOsd}}) {
    if (auto v = boolean_at(prefs, key)) {
      set_pref(pref, *v);
      if (!*v)
        if (auto& f = hooks.osd.restore_volume_flyout) f();
    }
  }
  if (auto v = boolean_at(prefs, "clipHistory")) {
    set_pref(Pref::clipHistory, *v);
    sync_clipboard_listener();
    if (!*v) {
      if (auto& with_lock = hooks.clipboard.with_history_lock) with_lock(remove_clipboard_folders);
      else remove_clipboard_folders();
    }
    if (auto& f = hooks.clipboard.emit_clip_list) f();
  }
  if (auto v = boolean_at(prefs, "shotShelf")) set_shot_shelf(*v);
  if (auto v = boolean_at(prefs, "copyShelf")) {
    set_pref(Pref::copyShelf, *v);
    sync_clipboard_listener();
  }
  if (auto v = boolean_at(prefs, "multiBar")) {
    set_pref(Pref::multiBar, *v);
    rebuild_bar_windows();
  }
  if (auto it = prefs.find("taskbarApps"); it != prefs.end()) {
    set_taskbar_apps(taskbar_apps_mode(*it));
    if (auto& f = hooks.bar.send_window_event) f(0);
  }
  if (auto v = boolean_at(prefs, "trayAll")) set_pref(Pref::trayAll, *v);
  if (auto v = boolean_at(prefs, "topAll")) {
    set_pref(Pref::topAll, *v);
    rebuild_bar_windows();
  }
}

}  // namespace

bool pref_on(Pref p) { return slot(p).load(); }
void set_pref(Pref p, bool on) { slot(p).store(on); }
std::uint8_t taskbar_apps() { return g_taskbar_apps.load(); }
void set_taskbar_apps(std::uint8_t mode) { g_taskbar_apps.store(mode); }
std::uint64_t shot_shelf_since_ms() { return g_shot_since.load(); }

std::uint8_t taskbar_apps_mode(const Json& value) {
  if (!value.is_string()) return 0;
  const auto& s = value.get_ref<const std::string&>();
  if (s == "all") return 2;
  if (s == "mainWhere") return 1;
  return 0;
}

void set_shot_shelf(bool on) {
  slot(Pref::shotShelf).exchange(on);
  if (!on) return;
  g_shot_since.store(now_ms());
  auto& hooks = service_hooks().screenshots;
  if (hooks.forget_seen_files) hooks.forget_seen_files();
  if (hooks.start_watch && !g_shot_watch_started.exchange(true)) hooks.start_watch();
}

void load_switches_at_setup() {
  auto read = read_config();
  const Json cfg = (read && *read && (*read)->is_object()) ? **read : Json(nullptr);
  const bool have = cfg.is_object();
  auto on = [&](const char* key) { return have && boolean_at(cfg, key).value_or(false); };

  set_pref(Pref::screenTime, on("screenTime"));
  set_pref(Pref::volumeOsd, on("volumeOsd"));
  set_pref(Pref::brightOsd, !(have && boolean_at(cfg, "brightOsd") == std::optional<bool>(false)));
  set_pref(Pref::clipHistory, on("clipHistory"));
  if (!pref_on(Pref::clipHistory)) remove_clipboard_folders();
  set_shot_shelf(on("shotShelf"));
  set_pref(Pref::copyShelf, on("copyShelf"));
  sync_clipboard_listener();
  set_pref(Pref::multiBar, on("multiBar"));
  set_taskbar_apps(have && cfg.contains("taskbarApps") ? taskbar_apps_mode(cfg["taskbarApps"]) : 0);
  set_pref(Pref::trayAll, on("trayAll"));
  set_pref(Pref::topAll, on("topAll"));
}

std::expected<Json, std::string> set_prefs_command(const Json& prefs) {
  auto stored = read_prefs_config(config_path());
  if (!stored) return std::unexpected(std::move(stored.error()));
  merge_config(*stored, prefs);
  if (auto saved = save_config_value(*stored); !saved) return std::unexpected(std::move(saved.error()));
  if (prefs.is_object()) apply_prefs(prefs);
  outlet_emit_all("prefs", prefs);
  return Json(nullptr);
}

void reset_prefs_for_tests() {
  for (std::size_t i = 0; i < kPrefCount; ++i) g_prefs[i].store(kDefaults[i]);
  g_taskbar_apps.store(0);
  g_shot_since.store(0);
  g_shot_watch_started.store(false);
}

}  // namespace velmoth
