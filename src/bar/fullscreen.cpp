/*
 * Decides from the foreground window whether the bars must hide, and hides or shows them when that
 * answer changes. The main dock and vask share one answer, kept in bars.full_screen and swapped by
 * an exchange; an extra window has its own in its registry entry, so a repeated check with the
 * same answer makes no show call. stand_down and come_back rearrange the strips and the taskbar
 * and then run both checks, which read bars.stand_down themselves; the caller therefore has to
 * store that flag first. Handles are copied out under the registry lock and used after it is
 * released.
 */
#include "bar/fullscreen.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bar/strips.hpp"
#include "bar/taskbar.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/display.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

using platform::Hwnd;

// The Windows Sandbox's account: its sessions are remote, and the program is all it has.
constexpr std::string_view kSandboxUser = "WDAGUtilityAccount";
// How far up the z-order raise_bar looks for a window standing above a bar.
constexpr int kMaxWindowsAbove = 511;

bool own_window(Hwnd hwnd) {
  return platform::get_window_thread_process_id(hwnd).process_id == platform::current_process_id();
}

bool is_shell_class(std::string_view cls) {
  return std::find(kShellClasses.begin(), kShellClasses.end(), cls) != kShellClasses.end();
}

bool state_says_full_screen(std::uint32_t state) {
  return state == platform::kQUNS_BUSY || state == platform::kQUNS_RUNNING_D3D_FULL_SCREEN ||
         state == platform::kQUNS_PRESENTATION_MODE;
}

// A maximised window with a sizing frame and a full caption is an ordinary window that happens
// to cover its monitor (the strips are lost); without them it is a borderless full-screen one.
bool full_screen_frame(Hwnd window) {
  // The caller has already found that the window covers its monitor, so one that is not maximised
  // passes whatever its style.
  if (!platform::is_zoomed(window)) return true;
  const auto style = static_cast<std::uint32_t>(platform::get_window_long(window, platform::kGWL_STYLE));
  return (style & platform::kWS_THICKFRAME) == 0 && (style & platform::kWS_CAPTION) != platform::kWS_CAPTION;
}

// Handle 0 stands for a bar that was not placed yet; it is skipped, so the checks may run before
// the first placement.
void show(Hwnd window, int command) {
  if (window != 0) (void)platform::show_window(window, command);
}

void wake_hits(Bars& bars) {
  if (bars.neighbours.wake_hits) bars.neighbours.wake_hits();
}

// The windows that give up their strips while standing down: the main dock, the main vask and
// every extra window that has one.
std::vector<Hwnd> strip_windows(Bars& bars) {
  std::vector<Hwnd> out;
  for (Hwnd h : {bars.dock.window.load(), bars.vask.window.load()}) {
    if (h != 0) out.push_back(h);
  }
  bars.registry.with([&](const std::vector<BarEntry>& entries) {
    for (const auto& e : entries) {
      if (e.window != 0) out.push_back(e.window);
    }
  });
  return out;
}

void log_stand_down(std::string_view what) { log_line(fmt::format("remote desktop: stand down {}", what)); }

}  // namespace

std::expected<std::uint32_t, std::int32_t> notification_state() {
  return platform::sh_query_user_notification_state();
}

bool fullscreen_on_monitor(Hwnd bar) {
  const Hwnd front = platform::get_foreground_window();
  if (front == 0 || front == platform::get_shell_window() || front == platform::get_desktop_window() ||
      platform::is_iconic(front) || own_window(front)) {
    return false;
  }
  if (is_shell_class(platform::get_class_name(front))) return false;
  const auto monitor = platform::monitor_from_window(front, platform::kMONITOR_DEFAULTTONEAREST);
  // The notification state names no monitor. Comparing the monitors before asking for it ties it
  // to the foreground window's monitor; otherwise a game on one monitor would also hide the bars
  // on the others.
  if (monitor != platform::monitor_from_window(bar, platform::kMONITOR_DEFAULTTONEAREST)) return false;

  const auto state = notification_state();
  const bool by_state = state && state_says_full_screen(*state);
  const auto frame = platform::get_window_rect(front);
  const auto info = platform::get_monitor_info(monitor);
  if (!frame || !info) return by_state;
  if (by_state) return true;
  const auto& m = info->monitor;
  // Overhang counts as covering: on a monitor from 0,0 to 1920,1080 a frame of -8,-8 to 1928,1088
  // covers, while 0,0 to 1920,1040 leaves the bottom 40 pixels free and does not.
  const bool covers =
      frame->left <= m.left && frame->top <= m.top && frame->right >= m.right && frame->bottom >= m.bottom;
  return covers && full_screen_frame(front);
}

bool show_hide_main_bar(Bars& bars, Hwnd dock) {
  const Hwnd vask = bars.vask.window.load();
  // The dock's hidden flag is stored before the window calls: a placement that showed a bar
  // meanwhile reads it afterwards and follows it (place_dock_island).
  if (bars.stand_down.load()) {
    // The flag is the gate while standing down: the first check hides the bars, later ones stop
    // here, and so does one that finds them already hidden for a full-screen window.
    if (bars.full_screen.exchange(true)) return false;
    bars.dock.hidden.store(true);
    if (bars.neighbours.full_screen_began) bars.neighbours.full_screen_began();
    show(dock, platform::kSW_HIDE);
    show(vask, platform::kSW_HIDE);
    wake_hits(bars);
    return false;
  }
  const bool full = fullscreen_on_monitor(dock);
  // After come_back the flag is still true from standing down. With nothing full screen in front,
  // `full` is false, the exchange reports a change and the bars are shown; with a full-screen
  // window it is true against true and they stay hidden.
  if (bars.full_screen.exchange(full) == full) return false;
  bars.dock.hidden.store(full);
  if (full) {
    if (bars.neighbours.full_screen_began) bars.neighbours.full_screen_began();
    show(dock, platform::kSW_HIDE);
    show(vask, platform::kSW_HIDE);
    wake_hits(bars);
    return false;
  }
  show(dock, platform::kSW_SHOWNOACTIVATE);
  show(vask, bars.vask.on.load() ? platform::kSW_SHOWNOACTIVATE : platform::kSW_HIDE);
  wake_hits(bars);
  return true;
}

bool show_hide_extra_bars(Bars& bars) {
  if (bars.sync_running.load()) return false;
  struct Seen {
    std::string label;
    Hwnd window = 0;
    bool hidden = false;
  };
  // Copied under the lock; the window calls below run without it.
  const auto seen = bars.registry.with([](const std::vector<BarEntry>& entries) {
    std::vector<Seen> out;
    for (const auto& e : entries) {
      if (e.window != 0) out.push_back({e.label, e.window, e.hidden});
    }
    return out;
  });
  bool shown_again = false;
  for (const auto& s : seen) {
    const bool hide = bars.stand_down.load() || fullscreen_on_monitor(s.window);
    if (hide == s.hidden) continue;
    // Stored first, as the dock's flag is.
    bars.registry.with([&](std::vector<BarEntry>& entries) {
      // The list may have changed since the copy, so the entry is looked up again by label; if it
      // is gone, nothing is stored.
      for (auto& e : entries) {
        if (e.label == s.label) e.hidden = hide;
      }
    });
    show(s.window, hide ? platform::kSW_HIDE : platform::kSW_SHOWNOACTIVATE);
    wake_hits(bars);
    shown_again = shown_again || !hide;
  }
  return shown_again;
}

// An entry counts by its flag alone, placed or not. With no entries the answer under full screen
// is false.
bool bars_visible(Bars& bars) {
  if (!bars.full_screen.load()) return true;
  return bars.registry.with([](const std::vector<BarEntry>& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const BarEntry& e) { return !e.hidden; });
  });
}

// all_of is true for an empty list, so without extra windows, or with extra docks only, the
// full-screen flag alone decides.
bool every_vask_hidden(Bars& bars) {
  if (!bars.full_screen.load()) return false;
  return bars.registry.with([](const std::vector<BarEntry>& entries) {
    return std::all_of(entries.begin(), entries.end(),
                       [](const BarEntry& e) { return !e.label.starts_with("top-") || e.hidden; });
  });
}

void raise_bar(Hwnd window) {
  if (window == 0) return;
  const auto to_top = [window] {
    (void)platform::set_window_pos(window, platform::kHWND_TOPMOST, 0, 0, 0, 0,
                                   platform::kSWP_NOACTIVATE | platform::kSWP_NOMOVE | platform::kSWP_NOSIZE);
  };
  if ((platform::get_window_long(window, platform::kGWL_EXSTYLE) & platform::kWS_EX_TOPMOST) == 0) {
    to_top();
    return;
  }
  Hwnd above = window;
  for (int looked = 0; looked < kMaxWindowsAbove; ++looked) {
    above = platform::get_window(above, platform::kGW_HWNDPREV);
    if (above == 0) return;  // nothing stands above it
    // Invisible windows and this program's own are passed over, so bars lying above one another do
    // not keep raising each other.
    if (platform::is_window_visible(above) && !own_window(above)) break;
  }
  // Reached after a match, and also when the search ran out before the top of the z-order, so a
  // very long stack ends in a raise too.
  to_top();
}

bool is_remote_session() {
  const bool remote = platform::get_system_metrics(platform::kSM_REMOTESESSION) != 0;
  const auto user = platform::get_env("USERNAME");
  // The user name can only turn a remote answer into a local one; a local session is answered here
  // whoever is logged on.
  if (!user || !remote) return remote;
  return !equals_ignoring_ascii_case(*user, kSandboxUser);
}

void stand_down(Bars& bars) {
  for (Hwnd h : strip_windows(bars)) appbar_remove(h);
  taskbar_restore();
  log_stand_down("on: bars hidden, Windows taskbar back");
  show_hide_main_bar(bars, bars.dock.window.load());
  show_hide_extra_bars(bars);
}

void come_back(Bars& bars) {
  if (taskbar_wanted_hidden().load()) taskbar_hide(bars);
  for (Hwnd h : strip_windows(bars)) appbar_register(bars, h);
  log_stand_down("off: bars and taskbar hiding back");
  show_hide_main_bar(bars, bars.dock.window.load());
  show_hide_extra_bars(bars);
}

}  // namespace velmoth
