// Scenarios: what the simulated session starts with. A scenario is JSON (a file named by
// LARKSPAN_SCENARIO, else the embedded default desktop); tests build theirs in code.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.hpp"
#include "platform/standin/desk/scenario_apps.hpp"
#include "platform/standin/desk/scenario_recent.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform::desk {

struct Desk;

struct ScenarioMonitor {
  std::string device;  // "\\.\DISPLAY1"
  Rect rect{};
  bool primary = false;
  double scale = 1.0;
};

struct ScenarioWindow {
  std::string exe;  // "C:\Windows\System32\notepad.exe"; windows of one exe share a process
  std::string class_name;
  std::string title;
  Rect rect{};
  std::uint32_t style = kWS_OVERLAPPEDWINDOW;
  std::uint32_t ex_style = 0;
  bool visible = true;
  bool minimized = false;
  bool maximized = false;
  bool topmost = false;
  bool cloaked = false;
  std::string aumid;        // the program's package identity; empty for a desktop app
  bool other_user = false;  // the program runs as another user (OpenProcess is refused)
  std::size_t desktop = 0;  // its virtual desktop; cloaked while another one is shown
};

// Another program's app bar holding a strip before anything else registers one.
struct ScenarioAppBar {
  std::uint32_t edge = kABE_BOTTOM;
  std::int32_t thickness = 0;
  std::string device;  // empty: the primary monitor
};

// A program that keeps an icon in the notification area from the start (Explorer holds it; the
// program adds it again wherever "TaskbarCreated" sends it). `description` is the
// FileDescription of its executable's version resource (none when empty).
struct ScenarioTrayIcon {
  std::string exe;
  std::string tip;
  std::uint32_t uid = 1;
  std::uint32_t version = 4;
  std::string description;
};

// A toast Windows holds from the start (the notification listener's list, oldest first).
struct ScenarioToast {
  std::uint32_t id = 0;
  std::string app_id;
  std::string name;  // the app's display name
  std::vector<std::string> texts;
};

// A button of Explorer's taskbar as UI Automation reads it from the start: its badge text (empty:
// none), overlay icon, progress (none: no bar) and help text.
struct ScenarioTaskbarButton {
  std::string app_id;
  std::string badge;
  bool overlay = false;
  std::optional<double> progress;
  std::string help;
};

struct Scenario {
  std::vector<ScenarioMonitor> monitors;
  std::vector<ScenarioWindow> windows;   // top of the z-order first
  std::vector<ScenarioAppBar> app_bars;  // registered in this order, after Explorer's
  std::vector<ScenarioTrayIcon> tray_icons;
  std::vector<ScenarioToast> toasts;
  std::vector<ScenarioTaskbarButton> taskbar_buttons;
  int foreground = -1;  // index into windows
  bool explorer = true;
  bool taskbar_shown = true;
  bool taskbar_autohide = false;
  std::int32_t taskbar_height = 48;
  Point cursor{};
  bool remote_session = false;
  bool swap_buttons = false;
  std::uint32_t wallpaper_seed = 7;
  // The desktop wallpaper file; empty: a plain colour; absent: the procedural wallpaper's file.
  std::optional<std::string> wallpaper_path;
  std::uint32_t wallpaper_position = 4;                   // DWPOS_FILL
  std::uint32_t background_color = 0;                     // COLORREF
  std::map<std::string, std::string> monitor_wallpapers;  // device -> a picture of its own
  // Registry keys and values in the seed format of registry_control.hpp; null for none.
  nlohmann::ordered_json registry;
  // Seeds the registry only when the machine has none yet (the embedded default describes a
  // fresh machine); otherwise the scenario's values replace those of the same name.
  bool registry_fresh_machine_only = false;
  std::optional<std::string> user_name;     // the session's account (GetUserNameW)
  std::optional<std::string> user_display;  // its display name (GetUserNameExW, NameDisplay)
  ScenarioApps apps;                        // Applications folder, shortcuts, virtual desktops
  ScenarioRecent recent;                    // recent documents, jump lists, editors' histories
};

// The embedded default: one 1920 x 1080 monitor, Explorer's taskbar and a few windows.
std::string_view default_scenario_json();
// Reads a scenario; every member is read as its type. The reason names the first member of
// another type ("scenario: windows[2].title is not text").
std::expected<Scenario, std::string> parse_scenario(std::string_view json_text);
Scenario default_scenario();
// One monitor of the given size and Explorer; no other windows.
Scenario empty_scenario(std::int32_t width = 1920, std::int32_t height = 1080);

// Replaces the whole session with the scenario (caller holds the lock). When write_taskbar is
// set, the machine folder's taskbar record is rewritten from the scenario; otherwise an
// existing record wins. The scenario's registry section is seeded into the machine folder's
// registry, its user becomes the session's user, and its programs get pictures of their own
// from the shell.
void apply_scenario(Desk& k, const Scenario& sc, bool write_taskbar);
// Registers another program's app bar on the monitor `device` (empty or unknown: the primary;
// caller holds the lock); control::add_foreign_app_bar is this under the lock.
Hwnd add_foreign_app_bar_locked(Desk& k, std::uint32_t edge, std::int32_t thickness,
                                const std::string& device);
// Makes the shell answer a picture of the simulated program's own for its exe.
void give_program_picture(const std::string& exe);
// First use: LARKSPAN_SCENARIO when it names a readable scenario, else the default (a file
// that cannot be read or is refused is logged with the reason and left as it is). A taskbar
// record in the machine folder wins over the scenario's; a damaged one is set aside first.
void load_initial_scenario(Desk& k);

}  // namespace velmoth::platform::desk
