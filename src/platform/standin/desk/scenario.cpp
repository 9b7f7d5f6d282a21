/*
 * Turns a JSON description of a simulated Windows desktop into a Scenario and rebuilds a Desk from
 * it. parse_scenario reads the text, mostly through one Reader that keeps the first problem it
 * meets, so a text is accepted whole or refused with one message. apply_scenario first clears the
 * Desk, then fills it in an order later steps depend on: Explorer before the windows that join its
 * process, windows before the foreground choice, bars before the work areas. It also reaches
 * outside the Desk, to the registry, the program pictures and the session's account file.
 * load_initial_scenario joins the two halves, taking the user's file or the embedded desktop.
 */
#include "platform/standin/desk/scenario.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <type_traits>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/standin/desk/explorer.hpp"
#include "platform/standin/desk/font.hpp"
#include "platform/standin/desk/notifications.hpp"
#include "platform/standin/desk/picture.hpp"
#include "platform/standin/desk/state.hpp"
#include "platform/standin/desk/tray_area.hpp"
#include "platform/standin/internal.hpp"
#include "platform/standin/machine.hpp"
#include "platform/standin/machine_file.hpp"
#include "platform/standin/registry_control.hpp"
#include "platform/standin/shell_image_control.hpp"
#include "platform/standin/user_display_control.hpp"

namespace velmoth::platform::desk {
namespace {

// A raw string, so the backslashes here are JSON escapes only: "\\\\.\\DISPLAY1" reads as
// \\.\DISPLAY1. An edit that parse_scenario refuses does not stop the program; default_scenario
// then quietly hands out the empty desktop instead.
constexpr const char* kDefaultScenario = R"JSON({
  "monitors": [
    {"device": "\\\\.\\DISPLAY1", "rect": {"x": 0, "y": 0, "w": 1920, "h": 1080}, "primary": true, "scale": 1.0}
  ],
  "explorer": {"running": true, "taskbar": "shown", "autohide": false, "height": 48},
  "cursor": {"x": 960, "y": 540},
  "wallpaper": {"seed": 7},
  "registry": {
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion":
      {"CurrentBuildNumber": "22631", "CurrentBuild": "22631", "DisplayVersion": "23H2"},
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize":
      {"AppsUseLightTheme": 1, "SystemUsesLightTheme": 0, "EnableTransparency": 1},
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run": {},
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone\\NonPackaged\\C:#Program Files#Mozilla Firefox#firefox.exe":
      {"LastUsedTimeStart": {"qword": 133780000000000000}, "LastUsedTimeStop": {"qword": 0}},
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\webcam": {},
    "HKCU\\Software\\Classes\\.txt": {"": "txtfile"},
    "HKCU\\Software\\Classes\\txtfile\\shell\\open\\command": {"": "C:\\Windows\\System32\\notepad.exe %1"},
    "HKCU\\Software\\Classes\\.md\\shell\\open\\command":
      {"": "\"C:\\Users\\user\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe\" \"%1\""}
  },
  "windows": [
    {"exe": "C:\\Program Files\\WindowsApps\\Microsoft.WindowsTerminal\\WindowsTerminal.exe",
     "class": "CASCADIA_HOSTING_WINDOW_CLASS", "title": "Windows PowerShell",
     "aumid": "Microsoft.WindowsTerminal_8wekyb3d8bbwe!App",
     "rect": {"x": 520, "y": 260, "w": 900, "h": 520}},
    {"exe": "C:\\Windows\\System32\\notepad.exe", "class": "Notepad", "title": "todo.txt - Notepad",
     "rect": {"x": 180, "y": 140, "w": 760, "h": 540}},
    {"exe": "C:\\Windows\\explorer.exe", "class": "CabinetWClass", "title": "Downloads - File Explorer",
     "rect": {"x": 820, "y": 90, "w": 980, "h": 640}},
    {"exe": "C:\\Program Files\\Mozilla Firefox\\firefox.exe", "class": "MozillaWindowClass",
     "title": "Weekly plan - Mozilla Firefox", "rect": {"x": 60, "y": 40, "w": 1400, "h": 900}},
    {"exe": "C:\\Users\\user\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe",
     "class": "Chrome_WidgetWin_1", "title": "main.cpp - larkspan - Visual Studio Code",
     "rect": {"x": 200, "y": 120, "w": 1300, "h": 800}, "state": "minimized"},
    {"exe": "C:\\Windows\\SystemApps\\Calculator\\CalculatorApp.exe", "class": "ApplicationFrameWindow",
     "title": "Calculator", "aumid": "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App", "rect": {"x": 1500, "y": 300, "w": 320, "h": 500}, "cloaked": true},
    {"exe": "C:\\Program Files\\Common Files\\Updater\\updater.exe", "class": "UpdaterTrayWnd",
     "title": "", "rect": {"x": 0, "y": 0, "w": 1, "h": 1}, "state": "hidden", "tool": true}
  ],
  "tray": [
    {"exe": "C:\\Program Files\\Common Files\\Updater\\updater.exe", "tip": "Updates\nEverything is up to date",
     "uid": 1, "version": 4, "description": "Software Updater"},
    {"exe": "C:\\Program Files\\Cloud Drive\\cloud_drive-sync.exe", "tip": "Cloud Drive\nAll files synced",
     "uid": 7, "version": 3}
  ],
  "toasts": [
    {"id": 101, "app_id": "Microsoft.WindowsStore_8wekyb3d8bbwe!App", "name": "Microsoft Store",
     "texts": ["Updates are ready", "3 apps were updated"]},
    {"id": 102, "app_id": "C:\\Program Files\\Cloud Drive\\cloud_drive-sync.exe", "name": "Cloud Drive",
     "texts": ["Sync paused", "Reconnect to resume syncing"]}
  ],
  "taskbar_buttons": [
    {"app_id": "Microsoft.VisualStudioCode", "badge": "2", "help": "2 unsaved files"},
    {"app_id": "Microsoft.WindowsStore_8wekyb3d8bbwe!App", "progress": 40}
  ],
  "foreground": 0,
  "apps": [
    {"id": "Microsoft.WindowsTerminal_8wekyb3d8bbwe!App", "name": "Terminal"},
    {"id": "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App", "name": "Calculator"},
    {"id": "Microsoft.Paint_8wekyb3d8bbwe!App", "name": "Paint"},
    {"id": "Microsoft.WindowsStore_8wekyb3d8bbwe!App", "name": "Microsoft Store"},
    {"id": "Microsoft.Windows.Explorer", "name": "File Explorer"},
    {"id": "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe",
     "name": "Windows PowerShell"}
  ],
  "shortcuts": [
    {"folder": "common", "path": "Firefox.lnk", "target": "C:\\Program Files\\Mozilla Firefox\\firefox.exe"},
    {"folder": "common", "path": "Mozilla Firefox\\Uninstall Firefox.lnk",
     "target": "C:\\Program Files\\Mozilla Firefox\\uninstall\\helper.exe"},
    {"folder": "common", "path": "Accessories\\Notepad.lnk", "target": "C:\\Windows\\System32\\notepad.exe"},
    {"folder": "common", "path": "Windows Tools\\Command Prompt.lnk", "target": "C:\\Windows\\System32\\cmd.exe"},
    {"folder": "common", "path": "Windows Tools\\Registry Editor.lnk", "target": "C:\\Windows\\regedit.exe"},
    {"folder": "programs", "path": "Visual Studio Code\\Visual Studio Code.lnk",
     "target": "C:\\Users\\user\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe",
     "aumid": "Microsoft.VisualStudioCode"},
    {"folder": "pinned", "path": "File Explorer.lnk", "target": "C:\\Windows\\explorer.exe",
     "aumid": "Microsoft.Windows.Explorer"},
    {"folder": "pinned", "path": "Firefox.lnk", "target": "C:\\Program Files\\Mozilla Firefox\\firefox.exe"},
    {"folder": "pinned", "path": "Visual Studio Code.lnk",
     "target": "C:\\Users\\user\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe",
     "aumid": "Microsoft.VisualStudioCode"}
  ],
  "desktops": {"count": 2, "current": 0, "names": ["Work", "Personal"]},
  "recent": {
    "links": [
      {"name": "Quarterly report.docx.lnk", "target": "\\\\fileserver\\team\\Quarterly report.docx"},
      {"name": "todo.txt.lnk", "target": "\\\\fileserver\\team\\todo.txt"},
      {"name": "Trip notes.md.lnk", "target": "\\\\fileserver\\team\\notes\\Trip notes.md"},
      {"name": "budget.xlsx.lnk", "target": "\\\\fileserver\\team\\budget.xlsx"}
    ],
    "jump_lists": [
      {"app_id": "Microsoft.VisualStudioCode", "version": 4,
       "pins": ["\\\\fileserver\\team\\roadmap.md", "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"]}
    ],
    "documents": [
      {"app_id": "C:\\Program Files\\Mozilla Firefox\\firefox.exe",
       "recent": ["\\\\fileserver\\team\\handbook.pdf"]}
    ],
    "editors": [
      {"folder": "Code", "storage": {"openedPathsList": {
        "entries": [{"folderUri": "file://fileserver/team/site"}],
        "files2": ["file://fileserver/team/notes/Trip%20notes.md"]}}}
    ]
  }
})JSON";

// 8 << 20 is 8,388,608 bytes. Both parse_scenario and the file read in load_initial_scenario hold
// to it.
constexpr std::size_t kMaxScenarioBytes = 8 << 20;
// With both terms held to this, the largest edge Reader::rect can compute is 1,000,000 + 1,000,000
// = 2,000,000, far inside 32 bits.
constexpr std::int64_t kMaxCoordinate = 1'000'000;  // pixels; keeps sums of coordinates in range

// Reads members of the scenario's objects as their types. The first member of another type is
// remembered with where it is ("windows[2].title is not text") and later reads answer their
// fallbacks, so a scenario is read to the end and refused once.
class Reader {
 public:
  // The type of T picks the check. An absent member answers the fallback without complaint, while
  // a member that is there with another type, an explicit null included, is an error. A value that
  // is not an object also answers fallbacks silently, so callers that walk lists must report such
  // entries themselves.
  template <class T>
  T get(const Json& obj, const char* name, T fallback, const std::string& where) {
    if (error_ || !obj.is_object()) return fallback;
    const auto it = obj.find(name);
    if (it == obj.end()) return fallback;
    // Builds the path shown to the user: "windows[2]" and "title" give "windows[2].title", and a
    // member of the top level is named alone.
    const std::string at = where.empty() ? name : where + "." + name;
    if constexpr (std::is_same_v<T, bool>) {
      if (it->is_boolean()) return it->template get<bool>();
      fail(at + " is not true or false");
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (it->is_string()) return it->template get<std::string>();
      fail(at + " is not text");
    } else if constexpr (std::is_same_v<T, double>) {
      if (it->is_number()) return it->template get<double>();
      fail(at + " is not a number");
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      // The value is compared as 64 bits before it is narrowed, so 4294967296 is refused instead
      // of becoming 0. Negative numbers and fractions are refused too.
      if (it->is_number_unsigned() && it->template get<std::uint64_t>() <= UINT32_MAX)
        return it->template get<std::uint32_t>();
      fail(at + " is not a 32-bit number");
    } else {
      // Reading with a type that has no branch above fails to compile instead of being treated as
      // a coordinate.
      static_assert(std::is_same_v<T, std::int32_t>);
      if (it->is_number_integer() && std::llabs(it->template get<std::int64_t>()) <= kMaxCoordinate)
        return static_cast<std::int32_t>(it->template get<std::int64_t>());
      fail(at + " is not a whole number within a million");
    }
    // Reached only after one of the checks above has failed; the caller gets a harmless value and
    // finds the problem later through error().
    return fallback;
  }

  // The member when it is there: an object (or list, `list` set), else the error.
  const Json* part(const Json& obj, const char* name, bool list, const std::string& where) {
    // Null means absent, wrong type, or an earlier error alike; only error() tells them apart. The
    // pointer leads into obj itself, so it is good only while the parsed document lives, which in
    // parse_scenario is until it returns.
    if (error_ || !obj.is_object()) return nullptr;
    const auto it = obj.find(name);
    if (it == obj.end()) return nullptr;
    if (list ? it->is_array() : it->is_object()) return &*it;
    fail((where.empty() ? name : where + "." + name) + (list ? " is not a list" : " is not an object"));
    return nullptr;
  }

  // Turns a position and size into edges: x 180, y 140, w 760, h 540 become Rect{180, 140, 940,
  // 680}. The fallback stands in for a missing "rect" only; a rect that is there but lacks a
  // member gets 0 for it. Sizes are not checked here, so a caller that needs a positive one must
  // test it, as the monitors do.
  Rect rect(const Json& obj, const Rect& fallback, const std::string& where) {
    const Json* r = part(obj, "rect", false, where);
    if (!r) return fallback;
    const std::string at = where + ".rect";
    const std::int32_t x = get<std::int32_t>(*r, "x", 0, at), y = get<std::int32_t>(*r, "y", 0, at);
    return Rect{x, y, x + get<std::int32_t>(*r, "w", 0, at), y + get<std::int32_t>(*r, "h", 0, at)};
  }

  void fail(std::string what) {
    // Later problems are dropped, since they may only follow from the first one.
    if (!error_) error_ = std::move(what);
  }
  const std::optional<std::string>& error() const { return error_; }

 private:
  std::optional<std::string> error_;
};

// A tile in a colour of the program's path with the first letter of its file name
// (premultiplied BGRA, as the shell hands pictures out).
DibPixels program_picture(const std::string& exe) {
  constexpr std::int32_t kSize = 64;
  // A 32-bit FNV-1a hash of the path's bytes, so one path gets the same colour in every run and
  // process. Paths that differ only in letter case get different hashes.
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : exe) hash = (hash ^ c) * 16777619u;
  const auto slash = exe.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? exe : exe.substr(slash + 1);
  // A path that ends in a slash has no file name, and front() on empty text would be undefined,
  // hence the question mark.
  const char letter = name.empty() ? '?' : ascii_upper(name.front());
  Canvas canvas(kSize, kSize, Point{0, 0});
  // Each channel takes its own bits of the hash and lies between 40 and 199, which keeps the white
  // letter readable on it. Four pixels on every side stay outside the tile.
  canvas.fill(
      Rect{4, 4, kSize - 4, kSize - 4},
      Rgba{static_cast<std::uint8_t>(40 + hash % 160), static_cast<std::uint8_t>(40 + (hash >> 8) % 160),
           static_cast<std::uint8_t>(40 + (hash >> 16) % 160), 255});
  // Centres a letter of 5 by 7 cells at 6 pixels a cell: 30 by 42 pixels in a 64-pixel square
  // starts at x 17, y 11.
  draw_text(canvas, (kSize - 5 * 6) / 2, (kSize - 7 * 6) / 2, std::string(1, letter), 6,
            Rgba{255, 255, 255, 255});
  // The buffer still holds RGBA here, whatever the member's name says; the loop below turns it
  // into premultiplied BGRA in place.
  DibPixels out{kSize, kSize, std::move(canvas.image().rgba)};
  for (std::size_t i = 0; i + 3 < out.bgra.size(); i += 4) {
    const unsigned a = out.bgra[i + 3];
    // Red is worked out and kept first, because its place is overwritten with blue two lines on.
    // Adding 127 before dividing by 255 rounds to the nearest: 200 at alpha 128 is 25,727 / 255,
    // so 100.
    const auto r = static_cast<std::uint8_t>((out.bgra[i] * a + 127) / 255);
    out.bgra[i + 1] = static_cast<std::uint8_t>((out.bgra[i + 1] * a + 127) / 255);
    out.bgra[i] = static_cast<std::uint8_t>((out.bgra[i + 2] * a + 127) / 255);
    out.bgra[i + 2] = r;
  }
  return out;
}

// The scenario's account, where the session's account is read from (every process sees it).
void write_session_user(const std::string& name) {
  const std::string path = machine_folder() + "/session-user";
  // The lock is a separate file beside the data and is held by this local until the function
  // returns, so it covers the write. When it cannot be taken nothing is written, and its error
  // takes the same way to the log as a failed write; the scenario is applied regardless.
  auto lock = standin::MachineFileLock::take(path + ".lock", standin::MachineFileLock::Mode::Exclusive);
  auto written = lock ? standin::write_machine_file(path, name) : std::unexpected(lock.error());
  if (!written) log_line("desk: the session's account was not written: " + written.error().text());
}

}  // namespace

// A view of the constant, not a static copy: threads may load the desk while the process
// exits, after function-local statics are gone.
std::string_view default_scenario_json() {
  static constexpr std::string_view text = kDefaultScenario;
  return text;
}

// Sections that are absent leave the Scenario's own defaults. A problem found by the Reader does
// not stop the parse at once: lists end early, remaining reads answer fallbacks, and the
// half-filled Scenario is thrown away at the single check before the return. Code added here may
// therefore store doubtful values after r.fail, but must not act on them.
std::expected<Scenario, std::string> parse_scenario(std::string_view json_text) {
  // Checked before parsing, so an oversized text costs no parse.
  if (json_text.size() > kMaxScenarioBytes) return std::unexpected(std::string("scenario: larger than 8 MB"));
  auto parsed = parse_json_strict(json_text);
  if (!parsed) return std::unexpected("scenario: " + parsed.error());
  const Json& j = *parsed;
  if (!j.is_object()) return std::unexpected(std::string("scenario: not an object"));
  Scenario sc;
  Reader r;
  if (const Json* monitors = r.part(j, "monitors", true, "")) {
    // Counts from 1 for the default device name and is one ahead of the index used in messages:
    // the first monitor without a name is \\.\DISPLAY1, and its errors speak of monitors[0].
    int n = 1;
    for (const auto& m : *monitors) {
      const std::string at = "monitors[" + std::to_string(n - 1) + "]";
      // No early exit is needed: the reads below answer fallbacks for a value that is not an
      // object, and the error check ends the loop.
      if (!m.is_object()) r.fail(at + " is not an object");
      ScenarioMonitor mon;
      mon.device = r.get<std::string>(m, "device", "\\\\.\\DISPLAY" + std::to_string(n), at);
      mon.rect = r.rect(m, Rect{0, 0, 1920, 1080}, at);
      mon.primary = r.get<bool>(m, "primary", false, at);
      mon.scale = r.get<double>(m, "scale", 1.0, at);
      // Must come before the size test. A width given as text reads as 0, and the user would
      // otherwise be told that the monitor has no size instead of which member is wrong.
      if (r.error()) break;
      if (mon.rect.width() <= 0 || mon.rect.height() <= 0 || !(mon.scale > 0 && mon.scale <= 16))
        return std::unexpected("scenario: monitor " + mon.device + " has no size");
      sc.monitors.push_back(mon);
      ++n;
    }
  }
  // A missing section and an empty list end the same way, so a parsed scenario has at least one
  // monitor.
  if (sc.monitors.empty()) sc.monitors.push_back({"\\\\.\\DISPLAY1", Rect{0, 0, 1920, 1080}, true, 1.0});
  bool any_primary = false;
  for (const auto& m : sc.monitors) any_primary = any_primary || m.primary;
  // Guarantees at least one primary monitor, not exactly one: when several are marked in the
  // scenario, all of them stay marked.
  if (!any_primary) sc.monitors.front().primary = true;

  if (const Json* ex = r.part(j, "explorer", false, "")) {
    sc.explorer = r.get<bool>(*ex, "running", true, "explorer");
    // Only the exact word "hidden" hides the taskbar; any other text counts as shown.
    sc.taskbar_shown = r.get<std::string>(*ex, "taskbar", "shown", "explorer") != "hidden";
    sc.taskbar_autohide = r.get<bool>(*ex, "autohide", false, "explorer");
    sc.taskbar_height = r.get<std::int32_t>(*ex, "height", 48, "explorer");
  }
  if (const Json* cursor = r.part(j, "cursor", false, ""))
    sc.cursor =
        Point{r.get<std::int32_t>(*cursor, "x", 0, "cursor"), r.get<std::int32_t>(*cursor, "y", 0, "cursor")};
  if (const Json* wallpaper = r.part(j, "wallpaper", false, "")) {
    sc.wallpaper_seed = r.get<std::uint32_t>(*wallpaper, "seed", 7u, "wallpaper");
    // Assigned only when the member is there, so a scenario that names no path keeps the
    // Scenario's own value and not an empty text.
    if (wallpaper->contains("path"))
      sc.wallpaper_path = r.get<std::string>(*wallpaper, "path", "", "wallpaper");
    // The order matters: the index in this list becomes the stored position and matches Windows'
    // DESKTOP_WALLPAPER_POSITION, from center 0 to span 5. The default "fill" is therefore 4.
    static constexpr std::string_view kPositions[] = {"center", "tile", "stretch", "fit", "fill", "span"};
    const std::string position = r.get<std::string>(*wallpaper, "position", "fill", "wallpaper");
    const auto* at = std::find(std::begin(kPositions), std::end(kPositions), position);
    if (at == std::end(kPositions))
      r.fail("wallpaper.position is not one of center, tile, stretch, fit, fill, span");
    sc.wallpaper_position = static_cast<std::uint32_t>(at - std::begin(kPositions));
    sc.background_color = r.get<std::uint32_t>(*wallpaper, "background", 0u, "wallpaper");
    if (const Json* own = r.part(*wallpaper, "monitors", false, "wallpaper"))
      for (const auto& [device, path] : own->items()) {
        // The device names are taken as they come and are not compared with the monitors listed
        // above.
        if (!path.is_string())
          r.fail("wallpaper.monitors." + device + " is not text");
        else
          sc.monitor_wallpapers[device] = path.get<std::string>();
      }
  }
  if (const Json* session = r.part(j, "session", false, "")) {
    sc.remote_session = r.get<bool>(*session, "remote", false, "session");
    sc.swap_buttons = r.get<bool>(*session, "swap_buttons", false, "session");
  }
  if (const Json* registry = r.part(j, "registry", false, "")) {
    // The seed is checked here so that a bad one is refused with the rest of the scenario, before
    // apply_scenario has cleared anything.
    if (auto problem = standin::registry_seed_problem(*registry)) r.fail("registry: " + *problem);
    sc.registry = *registry;
  }
  // Has to follow the registry section, because the reader of the apps is handed sc.registry as
  // well.
  if (!r.error())
    if (auto problem = read_scenario_apps(j, sc.apps, sc.registry)) r.fail(*problem);
  if (!r.error())
    if (auto problem = read_scenario_recent(j, sc.recent)) r.fail(*problem);
  if (const Json* user = r.part(j, "user", false, "")) {
    // An absent name stays unset, which apply_scenario takes as leaving the session's account file
    // alone.
    if (user->contains("name")) sc.user_name = r.get<std::string>(*user, "name", "", "user");
    if (user->contains("display")) sc.user_display = r.get<std::string>(*user, "display", "", "user");
  }
  if (const Json* windows = r.part(j, "windows", true, "")) {
    // The error test in the condition ends the list at the first bad entry. That entry may still
    // have been appended, which is harmless because the whole scenario is refused.
    for (std::size_t i = 0; i < windows->size() && !r.error(); ++i) {
      const Json& w = (*windows)[i];
      const std::string at = "windows[" + std::to_string(i) + "]";
      if (!w.is_object()) r.fail(at + " is not an object");
      ScenarioWindow win;
      win.exe = r.get<std::string>(w, "exe", "C:\\Program Files\\App\\app.exe", at);
      win.class_name = r.get<std::string>(w, "class", "AppWindow", at);
      win.title = r.get<std::string>(w, "title", "", at);
      win.rect = r.rect(w, Rect{100, 100, 900, 700}, at);
      const std::string state = r.get<std::string>(w, "state", "normal", at);
      // A minimized window stays visible, as in Windows, where minimizing does not clear
      // WS_VISIBLE. A word other than hidden, minimized or maximized gives a normal window.
      win.visible = state != "hidden";
      win.minimized = state == "minimized";
      win.maximized = state == "maximized";
      win.topmost = r.get<bool>(w, "topmost", false, at);
      win.cloaked = r.get<bool>(w, "cloaked", false, at);
      win.aumid = r.get<std::string>(w, "aumid", "", at);
      win.other_user = r.get<bool>(w, "other_user", false, at);
      win.desktop = r.get<std::uint32_t>(w, "desktop", 0u, at);
      // The comma puts both assignments under the one condition. A tool window keeps its other
      // extended style bits, but its ordinary style is replaced by a plain popup, just as
      // "borderless" does on the next line.
      if (r.get<bool>(w, "tool", false, at)) win.style = kWS_POPUP, win.ex_style |= kWS_EX_TOOLWINDOW;
      if (r.get<bool>(w, "borderless", false, at)) win.style = kWS_POPUP;
      sc.windows.push_back(win);
    }
  }
  if (const Json* bars = r.part(j, "appbars", true, "")) {
    static const std::map<std::string, std::uint32_t> edges = {
        {"left", kABE_LEFT}, {"top", kABE_TOP}, {"right", kABE_RIGHT}, {"bottom", kABE_BOTTOM}};
    for (std::size_t i = 0; i < bars->size() && !r.error(); ++i) {
      const Json& b = (*bars)[i];
      const std::string at = "appbars[" + std::to_string(i) + "]";
      if (!b.is_object()) r.fail(at + " is not an object");
      ScenarioAppBar bar;
      const std::string edge = r.get<std::string>(b, "edge", "bottom", at);
      bar.thickness = r.get<std::int32_t>(b, "thickness", 40, at);
      bar.device = r.get<std::string>(b, "device", "", at);
      // Leaves before the edge is looked up, since after an error the values are only fallbacks.
      if (r.error()) break;
      auto e = edges.find(edge);
      if (e == edges.end())
        r.fail(at + ".edge is not left, top, right or bottom");
      else if (bar.thickness <= 0)
        r.fail(at + ".thickness is not positive");
      else
        bar.edge = e->second;
      sc.app_bars.push_back(bar);
    }
  }
  if (const Json* icons = r.part(j, "tray", true, "")) {
    for (std::size_t i = 0; i < icons->size() && !r.error(); ++i) {
      const Json& t = (*icons)[i];
      const std::string at = "tray[" + std::to_string(i) + "]";
      if (!t.is_object()) r.fail(at + " is not an object");
      ScenarioTrayIcon icon;
      icon.exe = r.get<std::string>(t, "exe", "", at);
      icon.tip = r.get<std::string>(t, "tip", "", at);
      icon.uid = static_cast<std::uint32_t>(r.get<std::int32_t>(t, "uid", 1, at));
      icon.version = static_cast<std::uint32_t>(r.get<std::int32_t>(t, "version", 4, at));
      icon.description = r.get<std::string>(t, "description", "", at);
      // The program's path is the one member without a usable default: an icon that leaves it out
      // is refused, while uid falls back to 1 and version to 4.
      if (!r.error() && icon.exe.empty()) r.fail(at + ".exe is empty");
      sc.tray_icons.push_back(icon);
    }
  }
  if (const Json* toasts = r.part(j, "toasts", true, "")) {
    for (std::size_t i = 0; i < toasts->size() && !r.error(); ++i) {
      const Json& t = (*toasts)[i];
      const std::string at = "toasts[" + std::to_string(i) + "]";
      if (!t.is_object()) r.fail(at + " is not an object");
      ScenarioToast toast;
      // Read as a signed number so that a missing, zero or negative id can be refused below,
      // before the cast to unsigned.
      const std::int32_t id = r.get<std::int32_t>(t, "id", 0, at);
      toast.app_id = r.get<std::string>(t, "app_id", "", at);
      toast.name = r.get<std::string>(t, "name", "", at);
      if (const Json* texts = r.part(t, "texts", true, at)) {
        for (std::size_t n = 0; n < texts->size(); ++n) {
          if (!(*texts)[n].is_string()) {
            r.fail(at + ".texts[" + std::to_string(n) + "] is not text");
            // Leaves only the inner loop; the outer one ends through its own error test.
            break;
          }
          toast.texts.push_back((*texts)[n].get<std::string>());
        }
      }
      if (!r.error() && id <= 0) r.fail(at + ".id is not a positive number");
      if (!r.error() && toast.app_id.empty()) r.fail(at + ".app_id is empty");
      toast.id = static_cast<std::uint32_t>(id);
      sc.toasts.push_back(std::move(toast));
    }
  }
  if (const Json* buttons = r.part(j, "taskbar_buttons", true, "")) {
    for (std::size_t i = 0; i < buttons->size() && !r.error(); ++i) {
      const Json& b = (*buttons)[i];
      const std::string at = "taskbar_buttons[" + std::to_string(i) + "]";
      if (!b.is_object()) r.fail(at + " is not an object");
      ScenarioTaskbarButton button;
      button.app_id = r.get<std::string>(b, "app_id", "", at);
      button.badge = r.get<std::string>(b, "badge", "", at);
      button.overlay = r.get<bool>(b, "overlay", false, at);
      button.help = r.get<std::string>(b, "help", "", at);
      // -1 stands for no progress given, and so does any other negative number: the button's
      // progress is then left unset. 0 is a real value and is kept.
      const double progress = r.get<double>(b, "progress", -1.0, at);
      if (progress >= 0) button.progress = progress;
      if (!r.error() && button.app_id.empty()) r.fail(at + ".app_id is empty");
      sc.taskbar_buttons.push_back(std::move(button));
    }
  }
  // An index into the scenario's window list, not a handle. 0 is the first listed window, and -1,
  // the default, asks for none.
  sc.foreground = r.get<std::int32_t>(j, "foreground", -1, "");
  // The one place where everything the Reader collected turns into a refusal; new sections must be
  // read above it.
  if (r.error()) return std::unexpected("scenario: " + *r.error());
  return sc;
}

void give_program_picture(const std::string& exe) {
  standin::set_shell_item_picture(exe, program_picture(exe));
}

// Falls back to a bare desktop if the embedded text does not parse, so callers need no failure
// path. The registry flag is set here because parse_scenario does not touch it; it makes
// apply_scenario use registry_seed_fresh for the embedded seed.
Scenario default_scenario() {
  auto sc = parse_scenario(default_scenario_json());
  if (!sc) return empty_scenario();
  sc->registry_fresh_machine_only = true;
  return *sc;
}

// One primary monitor at scale 1 with the pointer in its middle: 1920 by 1080 puts it at 960, 540.
// Nothing else departs from the Scenario's defaults.
Scenario empty_scenario(std::int32_t width, std::int32_t height) {
  Scenario sc;
  sc.monitors.push_back({"\\\\.\\DISPLAY1", Rect{0, 0, width, height}, true, 1.0});
  sc.cursor = Point{width / 2, height / 2};
  return sc;
}

void apply_scenario(Desk& k, const Scenario& sc, bool write_taskbar) {
  // Threads keep their queues (they may be waiting on them); everything queued goes.
  for (auto& [tid, q] : k.queues) {
    q->items.clear();
    q->sent.clear();
    q->timers.clear();
    q->quit_code.reset();
    q->in_move_size = false;
    // Wakes threads blocked on their queue, so that they look again at its emptied state.
    q->cv.notify_all();
  }
  k.windows.clear();
  // The remembered lookup has to go together with k.windows, or found_rec could still point at a
  // record that clear() has just destroyed.
  k.found_hwnd = 0;
  k.found_rec = nullptr;
  k.z.clear();
  k.message_only.clear();
  k.children.clear();
  k.processes.clear();
  k.hooks.clear();
  k.keyboard_layouts = {0x0409};
  k.thread_layouts.clear();
  k.hot_keys.clear();
  k.taken_hot_keys.clear();
  k.taken_by.clear();
  k.app_bars.clear();
  k.monitors.clear();
  k.explorer = ExplorerRec{};
  k.foreground = 0;
  k.foreground_lock = true;
  k.foreground_grant_pid = 0;
  k.keys_down.clear();
  for (bool& b : k.physical_buttons) b = false;
  k.pointer_window = k.pointer_capture = 0;
  k.sent_inputs.clear();
  k.foreign_messages.clear();
  k.shell_hook_windows.clear();
  k.session_windows.clear();
  k.display_state_windows.clear();
  k.input_blocked = false;
  k.notification_state = kQUNS_ACCEPTS_NOTIFICATIONS;
  k.notification_error = 0;
  k.fault_querypos_own_inner = false;
  k.fault_all_hooks = false;
  k.fault_hook_pids.clear();
  k.session_locked = false;
  k.shutting_down = false;
  // The counters start over before anything below draws from them, so the first monitor is again
  // 0x10001 and the second 0x10002 each time a scenario is applied.
  k.next_sim_id = k.sim_id_base;
  k.next_hwnd = 0x10020;
  k.next_monitor = 0x10001;
  k.appbar_seq = 0;
  // A count of 0 still leaves one desktop. The current desktop must be set before the windows are
  // made, since it decides which of them are cloaked.
  k.desktop_count = std::max<std::size_t>(sc.apps.desktops, 1);
  k.current_desktop = sc.apps.current_desktop;
  k.fail_last_input = false;

  for (const auto& m : sc.monitors)
    k.monitors.push_back(Monitor{k.next_monitor++, m.device, m.rect, m.rect, m.primary, m.scale});
  k.cursor = sc.cursor;
  k.remote_session = sc.remote_session;
  k.swap_buttons = sc.swap_buttons;
  k.wallpaper_seed = sc.wallpaper_seed;
  note_picture_changed();
  k.wallpaper_path = sc.wallpaper_path;
  k.wallpaper_position = sc.wallpaper_position;
  k.background_color = sc.background_color;
  k.fail_desktop_wallpaper = false;
  k.wallpaper_files_made.clear();
  k.monitor_wallpapers = sc.monitor_wallpapers;
  // The user's idle time starts from the moment the scenario is applied.
  k.last_input_tick = tick();
  k.explorer.bar_height = sc.taskbar_height;
  k.explorer.state = kABS_ALWAYSONTOP | (sc.taskbar_autohide ? kABS_AUTOHIDE : 0u);

  if (sc.explorer) {
    // A fresh machine: the scenario says how Explorer left its taskbar.
    if (write_taskbar) std::remove(explorer_state_path(k).c_str());
    // Any old taskbar record is removed before Explorer starts. Once it runs and has a tray
    // window, the shown or hidden state is applied to that window and written as the new record.
    // With write_taskbar false, neither the removal nor the rewrite here happens.
    start_explorer(k);
    if (write_taskbar) {
      apply_show(k, k.explorer.tray, sc.taskbar_shown ? kSW_SHOWNA : kSW_HIDE, 0);
      explorer_write(k);
    }
  }

  // Windows in reverse so that the first listed ends on top.
  std::map<std::string, std::uint32_t> pids;
  // Handles are kept under the scenario's own index, because the windows are made back to front
  // while the foreground index counts from the front.
  std::vector<Hwnd> made(sc.windows.size(), 0);
  // The test runs before the decrement takes effect in the body, so three windows are visited as
  // 2, 1, 0, and an empty list is never entered although the index is unsigned.
  for (std::size_t i = sc.windows.size(); i-- > 0;) {
    const ScenarioWindow& sw = sc.windows[i];
    std::uint32_t pid = 0;
    // Folder windows belong to the running shell's own process. The path must match letter for
    // letter; without a running Explorer, such a window gets a simulated process like that of any
    // other program.
    if (sw.exe == "C:\\Windows\\explorer.exe" && k.explorer.running) {
      pid = k.explorer.pid;
    } else if (auto it = pids.find(sw.exe); it != pids.end()) {
      pid = it->second;
      // One process for the windows of one exe: any of them may name its identity.
      ProcessRec& p = k.processes[pid];
      // The first identity met is kept, and the list runs backwards: if two windows of one exe
      // name different ones, the later listed wins. other_user works the other way and is set for
      // the process as soon as one window asks for it.
      if (p.aumid.empty()) p.aumid = sw.aumid;
      p.other_user = p.other_user || sw.other_user;
    } else {
      ProcessRec p;
      p.pid = new_sim_id(k);
      p.tid = new_sim_id(k);
      p.created_ms = static_cast<std::int64_t>(now_ms());
      p.image = sw.exe;
      p.aumid = sw.aumid;
      p.other_user = sw.other_user;
      pid = p.pid;
      pids[sw.exe] = pid;
      k.processes[pid] = std::move(p);
      // Done once per new process, so further windows of the same exe do not draw the picture
      // again.
      give_program_picture(sw.exe);
    }
    WindowRec w;
    w.cls = sw.class_name;
    w.title = sw.title;
    w.pid = pid;
    // All scenario windows of one process share its single thread id.
    w.tid = k.processes[pid].tid;
    w.style = sw.style;
    w.ex_style = sw.ex_style;
    w.rect = sw.rect;
    w.visible = sw.visible;
    w.minimized = sw.minimized;
    w.maximized = sw.maximized;
    w.topmost = sw.topmost;
    w.desktop = sw.desktop;
    // A window on another virtual desktop is cloaked and not hidden: with desktop 0 current, one
    // placed on desktop 1 keeps its visible flag.
    w.cloaked = sw.cloaked || sw.desktop != k.current_desktop;
    made[i] = add_window(k, std::move(w));
  }
  // The lower bound is tested before the cast, which would turn -1 into a huge index. An index
  // past the end is ignored without an error: with seven windows, 0 to 6 choose one and 7 chooses
  // none.
  if (sc.foreground >= 0 && static_cast<std::size_t>(sc.foreground) < made.size())
    set_foreground_locked(k, made[static_cast<std::size_t>(sc.foreground)]);
  for (const ScenarioAppBar& bar : sc.app_bars)
    add_foreign_app_bar_locked(k, bar.edge, bar.thickness, bar.device);
  // Runs after Explorer's taskbar and the app bars are in place, because the monitors were created
  // with their full rectangle and the bars' share has yet to be taken off.
  recompute_work_areas(k);
  apply_tray_scenario(k, sc.tray_icons);
  apply_notification_scenario(sc.toasts, sc.taskbar_buttons);

  // Seeds nothing unless the scenario carries a registry object.
  if (sc.registry.is_object()) {
    if (sc.registry_fresh_machine_only)
      standin::registry_seed_fresh(sc.registry);
    else
      standin::registry_seed(sc.registry);
  }
  apply_scenario_apps(sc.apps);
  apply_scenario_recent(sc.recent);
  // An unset or empty name leaves an account file from earlier in place. The display name below is
  // handed on even when unset, so one from a previous scenario is not silently kept by skipping
  // the call.
  if (sc.user_name && !sc.user_name->empty()) write_session_user(*sc.user_name);
  standin::set_scenario_user_display_name(sc.user_display);
}

void load_initial_scenario(Desk& k) {
  // Built first so that it is already there as the fallback; an unset or empty LARKSPAN_SCENARIO
  // leaves it in use.
  Scenario sc = default_scenario();
  // A scenario file that cannot be used is said plainly in the log, and the embedded default
  // desktop is used.
  // The file is the user's, not the machine folder's: it is never moved or changed.
  if (const char* path = std::getenv("LARKSPAN_SCENARIO"); path != nullptr && *path != '\0') {
    // A link is followed (the user's own arrangement), but only a regular file is read.
    auto bytes = standin::read_host_file(path, kMaxScenarioBytes, true);
    // The order of the tests matters: the bytes may be touched only once the read is known to have
    // succeeded, and the size is settled before parsing. All three kinds of failure become one
    // text, so a single log line below serves them all.
    std::expected<Scenario, std::string> parsed = !bytes ? std::unexpected(standin::errno_text(bytes.error()))
                                                  : bytes->size() > kMaxScenarioBytes
                                                      ? std::unexpected(std::string("the file is too large"))
                                                      : parse_scenario(*bytes);
    if (parsed)
      sc = std::move(*parsed);
    else
      log_line(std::string("desk: the scenario ") + path + " is not used, the default desktop is (" +
               parsed.error() + ")");
  }
  // Another process of the program may already have changed the taskbar: its record wins.
  apply_scenario(k, sc, !explorer_record_kept(k));
}

}  // namespace velmoth::platform::desk
