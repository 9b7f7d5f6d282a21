#include "bar/taskbar.hpp"

#include <algorithm>
#include <functional>

#include "bar/bars.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "core/process_identity.hpp"
#include "platform/display.hpp"
#include "platform/files.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

using platform::Hwnd;

constexpr std::string_view kTrayClass = "Shell_TrayWnd";
constexpr std::string_view kSecondaryTrayClass = "Shell_SecondaryTrayWnd";
// The restore file holds a few digits; anything much longer is not one.
constexpr std::uint64_t kMaxRestoreFileBytes = 4096;

std::atomic<Hwnd> g_cached_tray{0};

std::mutex& shown_since_mutex() {
  static std::mutex m;
  return m;
}
std::optional<std::chrono::steady_clock::time_point>& shown_since_value() {
  static std::optional<std::chrono::steady_clock::time_point> v;
  return v;
}

// The full image path of the process that owns `hwnd`, lower-cased; empty when it cannot be read.
std::string window_image_lower(Hwnd hwnd) {
  const auto owner = platform::get_window_thread_process_id(hwnd);
  if (owner.process_id == 0) return {};
  return lower_case(process_image_path_of(owner.process_id));
}

bool is_explorers(Hwnd hwnd) { return window_image_lower(hwnd).ends_with("\\explorer.exe"); }

// Every top-level window of `cls` that belongs to Explorer, in FindWindowExW's order.
void each_explorer_window(std::string_view cls, const std::function<bool(Hwnd)>& take) {
  Hwnd after = 0;
  while ((after = platform::find_window_ex(0, after, std::string(cls), std::nullopt)) != 0) {
    if (is_explorers(after) && !take(after)) return;
  }
}

void show_on_top(Hwnd hwnd) {
  (void)platform::show_window_async(hwnd, platform::SW_SHOWNA);
  (void)platform::set_window_pos(
      hwnd, platform::HWND_TOPMOST, 0, 0, 0, 0,
      platform::SWP_ASYNCWINDOWPOS | platform::SWP_NOACTIVATE | platform::SWP_NOMOVE | platform::SWP_NOSIZE);
}

std::string monitor_device_of(Hwnd hwnd) {
  const auto monitor = platform::monitor_from_window(hwnd, platform::MONITOR_DEFAULTTONEAREST);
  const auto info = platform::get_monitor_info(monitor);
  return info ? info->device : std::string();
}

}  // namespace

std::vector<Hwnd> find_shell_window() {
  if (const Hwnd cached = g_cached_tray.load(); cached != 0) {
    if (platform::is_window(cached) && platform::get_class_name(cached) == kTrayClass) return {cached};
  }
  Hwnd found = 0;
  each_explorer_window(kTrayClass, [&](Hwnd h) {
    found = h;
    return false;
  });
  if (found == 0) return {};
  g_cached_tray.store(found);
  return {found};
}

void show_taskbar(bool show) {
  std::lock_guard windows(taskbar_window_lock());
  {
    std::lock_guard since(shown_since_mutex());
    shown_since_value() = show ? std::optional(std::chrono::steady_clock::now()) : std::nullopt;
  }
  for (Hwnd h : find_shell_window()) {
    if (show) {
      show_on_top(h);
    } else {
      (void)platform::show_window_async(h, platform::SW_HIDE);
    }
  }
}

void set_taskbar_state(std::uint32_t state) {
  platform::AppBarData data;
  data.lparam = state;
  const auto tray = find_shell_window();
  data.hwnd = tray.empty() ? 0 : tray.front();
  (void)platform::sh_app_bar_message(platform::ABM_SETSTATE, data);
}

void show_secondary_taskbars(const std::vector<std::string>& devices) {
  std::lock_guard windows(taskbar_window_lock());
  struct Kept {
    Hwnd hwnd;
    std::string device;
  };
  std::vector<Kept> kept;
  each_explorer_window(kSecondaryTrayClass, [&](Hwnd h) {
    kept.push_back({h, monitor_device_of(h)});
    return true;
  });
  for (const auto& [hwnd, device] : kept) {
    const bool on_bar = std::find(devices.begin(), devices.end(), device) != devices.end();
    const bool visible = platform::is_window_visible(hwnd);
    if (on_bar && visible) {
      (void)platform::show_window_async(hwnd, platform::SW_HIDE);
    } else if (!on_bar && !visible) {
      show_on_top(hwnd);
    }
  }
}

std::string taskbar_before_path() { return data_file("taskbar-before.txt"); }

std::optional<std::uint32_t> parse_taskbar_before(std::string_view text) {
  return parse_u32_decimal(trim_white_space(text));
}

void taskbar_restore() {
  const std::string path = taskbar_before_path();
  const auto info = platform::file_info(path);
  if (info && info->size <= kMaxRestoreFileBytes) {
    if (const auto text = platform::read_file(path)) {
      if (const auto state = parse_taskbar_before(*text)) set_taskbar_state(*state);
    }
  }
  show_taskbar(true);
  show_secondary_taskbars({});
  (void)platform::delete_file(path);
}

std::mutex& taskbar_window_lock() {
  static std::mutex m;
  return m;
}

std::optional<std::chrono::steady_clock::time_point> taskbar_shown_since() {
  std::lock_guard since(shown_since_mutex());
  return shown_since_value();
}

std::atomic<bool>& taskbar_wanted_hidden() {
  static std::atomic<bool> wanted{false};
  return wanted;
}

}  // namespace velmoth

namespace velmoth {

// The hiding half: not built yet.
bool guard_alive(Bars& bars) { return bars.guard.alive && bars.guard.alive(); }
void taskbar_hide(Bars&) {}
void apply_taskbar_hidden(Bars&, bool) {}
void check_guard_rehide(Bars&) {}
void post_tray_fast(Bars&) {}
void install_taskbar_commands(CommandHandlers&, std::shared_ptr<Bars>) {}

}  // namespace velmoth
