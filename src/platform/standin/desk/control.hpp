// The desk's control API: tests (and the stand-in's own tools) act through it as other
// programs and as the user: they open and change windows of simulated programs, move the
// pointer, plug monitors, restart Explorer, fire session events and inject faults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/input.hpp"
#include "platform/standin/desk/scenario.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform::desk::control {

// Replaces the session with the scenario; the taskbar record in the machine folder is
// rewritten from it (a fresh machine).
void reset(const Scenario& sc = empty_scenario());
// Uses this folder as the stand-in machine folder instead of LARKSPAN_STANDIN (tests).
void set_machine_dir(const std::string& dir);

// Simulated programs (process ids above the host's pid_max).
std::uint32_t start_program(const std::string& exe);
std::optional<std::string> process_image(std::uint32_t pid);
void hang_program(std::uint32_t pid, bool hung);
// The program runs as administrator: OpenProcess gives a normal process limited queries only.
void set_elevated(std::uint32_t pid, bool elevated);

struct FakeWindow {
  std::string exe = "C:\\Program Files\\App\\app.exe";
  std::string class_name = "AppWindow";
  std::string title;
  Rect rect{100, 100, 900, 700};
  std::uint32_t style = kWS_OVERLAPPEDWINDOW;
  std::uint32_t ex_style = 0;
  bool visible = true;
  bool topmost = false;
  Hwnd owner = 0;
  Hwnd parent = 0;          // a child window of this parent (not in the z-order)
  std::string aumid;        // the program's package identity, when this starts the program
  bool other_user = false;  // the program runs as another user, when this starts it
  // A real host process the test started that owns the window (GetWindowThreadProcessId
  // answers it); 0: the simulated program `exe`.
  std::uint32_t host_pid = 0;
};
// Opens a window of the program `exe` (started when not running yet), at the top of its band.
Hwnd open_window(const FakeWindow& w);
void move_window(Hwnd h, Rect r);
void retitle(Hwnd h, const std::string& title);
void show(Hwnd h, int command);  // as the program itself would (ShowWindow)
void cloak(Hwnd h, bool cloaked);
void close_window(Hwnd h);
// Asks the window to close, as the taskbar's Close does (WM_CLOSE): a window of this process
// gets the message on its thread and its procedure decides; another program's closes at once.
void ask_to_close(Hwnd h);
// The window's own System.AppUserModel.ID (its property store); empty removes it.
void set_window_app_id(Hwnd h, const std::string& app_id);
// Virtual desktops: `count` desktops with the one at `current` shown (new windows open there).
// Writes Explorer's VirtualDesktopIDs (16 bytes per desktop) and CurrentVirtualDesktop under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\VirtualDesktops.
void set_virtual_desktops(std::size_t count, std::size_t current);
void move_to_desktop(Hwnd h, std::size_t desktop);
// IsWindowOnCurrentVirtualDesktop fails for this window.
void fail_desktop_query(Hwnd h, bool fails);
// The user activates the window (a click): never refused.
void set_foreground(Hwnd h);
void set_foreground_lock(bool on);

// A window's system menu as its program leaves it: items in order; id 0 with MF_SEPARATOR is a
// separator, MF_POPUP in `state` opens a sub-menu. Windows without WS_SYSMENU have none.
struct SystemMenuItem {
  std::uint32_t id = 0;
  std::string text;
  std::uint32_t state = 0;  // MF_* flags
};
// Restore (greyed), Move, Size, Minimize, Maximize, a separator, Close: what every window with
// WS_SYSMENU has until its program changes it.
std::vector<SystemMenuItem> standard_system_menu();
void set_system_menu(Hwnd h, const std::vector<SystemMenuItem>& items);

// Window changes queued for simulated programs (ShowWindowAsync, SWP_ASYNCWINDOWPOS, WM_CLOSE)
// are carried out by a desk thread as soon as they come, unless this is switched off.
void set_auto_pump(bool on);
// Carries out every queued change of programs that do not hang, now.
void settle();

// The user's input.
void move_cursor(Point p);
void press_button(int physical_button, bool down);  // 0 left, 1 right, 2 middle
void set_swap_buttons(bool swapped);
// The touch screen's contact points (SM_MAXIMUMTOUCHES); 0: none.
void set_touch_points(int points);
void set_idle_ms(std::uint32_t ms);  // the last input was this long ago
// GetTickCount stands still at `tick` (and GetLastInputInfo's ticks with it); none lets it run.
void freeze_tick_count(std::optional<std::uint32_t> tick);
void fail_last_input_info(bool fails);  // GetLastInputInfo fails
void begin_move_size(Hwnd h);           // the user drags the window's frame
void end_move_size(Hwnd h);
void block_input(bool blocked);  // SendInput inserts nothing (an elevated window in front)
std::vector<Input> sent_inputs();
// The user presses a hot key: WM_HOTKEY to whoever registered it. False when nobody here did.
bool press_hot_key(std::uint32_t modifiers, std::uint32_t vk);
// Another program registers the combination / lets it go.
void take_hot_key(std::uint32_t modifiers, std::uint32_t vk);
void release_hot_key(std::uint32_t modifiers, std::uint32_t vk);

// Monitors.
Hmonitor plug_monitor(const ScenarioMonitor& m);
void unplug_monitor(const std::string& device);
void set_primary_monitor(const std::string& device);
void move_monitor(const std::string& device, Rect r);
// The desktop wallpaper (the user's choice in the settings): the picture of every monitor (empty:
// a plain colour; until one is chosen, the procedural wallpaper's file) or, with a device, of that
// monitor alone; the DWPOS_ position; the COLORREF around the picture; CoCreateInstance of the
// wallpaper object failing.
void set_wallpaper(const std::string& path, const std::string& device = "");
void set_wallpaper_position(std::uint32_t position);
void set_background_color(std::uint32_t colorref);
void fail_desktop_wallpaper(bool fails);

// Explorer.
void restart_explorer();
void stop_explorer();
void start_explorer();
void explorer_reshow();
void explorer_refuse_autohide(bool refuse);
std::uint32_t explorer_pid();
Hwnd explorer_tray();
// Another program's app bar holding `thickness` pixels at an edge (ABE_*) of a monitor (the
// primary one when the device is empty); answers its window.
Hwnd add_foreign_app_bar(std::uint32_t edge, std::int32_t thickness, const std::string& device = "");
// The fault where the desktop answers ABM_QUERYPOS with the bar's own inner edge.
void fault_querypos_own_inner(bool on);
// Hook faults: every SetWinEventHook fails, or those bound to one process do.
void fault_win_event_hooks(bool on);
void fault_process_hooks(std::uint32_t pid, bool on);
void set_notification_state(std::uint32_t state);
void fail_notification_state(std::int32_t hresult);  // 0 ends the fault

// The session.
void lock_session();
void unlock_session();
void remote_connect();   // console disconnect, then remote connect; SM_REMOTESESSION becomes 1
void console_connect();  // remote disconnect, then console connect; SM_REMOTESESSION becomes 0
void session_event(std::uint32_t code);   // any WTS_* code to the registered windows
void display_power(std::uint32_t value);  // 0 off, 1 on, 2 dimmed
void resume_from_sleep();
void set_remote_session(bool remote);
void set_shutting_down(bool on);

// What the simulated programs saw and what the screen holds.
struct ForeignMessageView {
  Hwnd hwnd = 0;
  std::uint32_t msg = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  std::vector<std::uint8_t> copy_data;
};
std::vector<ForeignMessageView> foreign_messages();
// What this process asked of Windows that other programs notice, oldest first (the last 256
// since the last reset): "quit thread" (WM_QUIT to a thread), "close <class>" (WM_CLOSE
// posted), "broadcast <message>" (a registered message's name in lower case),
// "appbar remove <hwnd in hex>", "show <class>" and "hide <class>" (ShowWindow of another
// program's window), "quiet hours <profile>".
std::vector<std::string> program_calls();
bool is_flashing(Hwnd h);
std::vector<Hwnd> z_order();
// The window a click at the screen point reaches: the topmost shown, not minimised and not
// cloaked top-level window whose rectangle holds the point and that is not WS_EX_TRANSPARENT
// (a click-through window lets it pass to the one beneath); 0 when none does.
Hwnd click_target(Point p);
std::optional<Rect> app_bar_rect(Hwnd h);

}  // namespace velmoth::platform::desk::control
