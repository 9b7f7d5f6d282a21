// The simulated desktop session's state: one process-wide record behind one mutex. Every
// module of the desk reads and changes it under that lock; nothing here calls a window
// procedure or a hook procedure (those run on their own threads once the lock is released).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/display.hpp"
#include "platform/input.hpp"
#include "platform/message.hpp"
#include "platform/window.hpp"

namespace velmoth::platform::desk {

// One item of a window's system menu: id 0 is a separator; MF_POPUP in `state` opens a sub-menu.
struct MenuItemRec {
  std::uint32_t id = 0;
  std::string text;
  std::uint32_t state = 0;  // MF_* flags
};
// The items of a window menu that no program changed.
std::vector<MenuItemRec> standard_system_menu_items();

struct WindowRec {
  Hwnd hwnd = 0;
  std::string cls;
  std::string title;
  std::uint32_t pid = 0;
  std::uint32_t tid = 0;
  std::uint32_t host_pid = 0;  // a real host process that owns it, else 0
  Hwnd owner = 0;
  Hwnd parent = 0;             // 0 top-level, HWND_MESSAGE message-only, else a child's parent
  std::uint32_t style = 0;     // without WS_VISIBLE / WS_MINIMIZE / WS_MAXIMIZE
  std::uint32_t ex_style = 0;  // without WS_EX_TOPMOST
  Rect rect{};                 // the restored rectangle
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool topmost = false;
  bool cloaked = false;
  bool flashing = false;
  bool ever_shown = false;
  bool hung = false;  // a simulated program that stopped answering
  std::int64_t user_data = 0;
  std::string app_id;                // System.AppUserModel.ID in the window's property store
  std::size_t desktop = 0;           // index of its virtual desktop (Desk::desktop_count)
  bool desktop_query_fails = false;  // IsWindowOnCurrentVirtualDesktop fails for it
  WndProc proc;                      // windows of this process only
  std::optional<std::vector<MenuItemRec>> system_menu;  // none: the standard items
  bool top_level() const { return parent == 0; }
};

// A queued piece of work for a thread of this process, taken in order by its message loop.
struct QueueItem {
  enum class Kind { posted, win_event, window_change } kind = Kind::posted;
  Msg msg;              // posted
  HookHandle hook = 0;  // win_event
  std::uint32_t event = 0;
  std::int32_t object = 0, child = 0;
  std::uint32_t event_thread = 0;
  std::function<void()> change;  // window_change: runs under the desk lock
};

struct SentMessage {
  Hwnd hwnd = 0;
  std::uint32_t msg = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  std::uint32_t sender_tid = 0;
  bool done = false;
  bool abandoned = false;
  std::int64_t result = 0;
};

struct Timer {
  Hwnd hwnd = 0;
  std::uint64_t id = 0;
  std::uint32_t elapse_ms = 0;
  std::uint64_t due_ms = 0;  // steady milliseconds
};

struct ThreadQueue {
  std::uint32_t tid = 0;
  std::deque<QueueItem> items;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<Timer> timers;
  std::optional<int> quit_code;  // post_quit_message
  std::condition_variable cv;
  bool in_move_size = false;
  Hwnd move_size_window = 0;
};

struct ProcessRec {
  std::uint32_t pid = 0;
  std::uint32_t tid = 0;  // its one GUI thread
  std::string image;      // "C:\Windows\explorer.exe"
  std::int64_t created_ms = 0;
  std::string aumid;        // package identity; empty for a desktop app
  bool other_user = false;  // runs as another user
  bool elevated = false;    // runs as administrator: opened for queries only
  bool hung = false;
  bool ended = false;
  std::deque<std::function<void()>> pending;  // window changes waiting for the program
};

struct Hook {
  HookHandle handle = 0;
  std::uint32_t min = 0, max = 0;
  std::uint32_t pid = 0, tid = 0, flags = 0;
  std::uint32_t owner_tid = 0;
  WinEventProc proc;
};

struct HotKey {
  Hwnd hwnd = 0;
  int id = 0;
  std::uint32_t mods = 0;  // without MOD_NOREPEAT
  std::uint32_t vk = 0;
  std::uint32_t tid = 0;
};

struct Monitor {
  Hmonitor handle = 0;
  std::string device;
  Rect rect{};
  Rect work{};
  bool primary = false;
  double scale = 1.0;
};

struct AppBar {
  Hwnd hwnd = 0;
  std::uint32_t callback = 0;
  std::uint64_t seq = 0;  // registration order
  bool has_pos = false;
  std::uint32_t edge = 0;
  Rect rc{};
};

struct ExplorerRec {
  bool running = false;
  std::uint32_t pid = 0;
  Hwnd tray = 0;
  Hwnd progman = 0;
  std::map<std::string, Hwnd> secondary;   // device name -> Shell_SecondaryTrayWnd
  std::uint32_t state = kABS_ALWAYSONTOP;  // ABM_GETSTATE bits
  bool refuse_autohide = false;
  std::int32_t bar_height = 48;
  // What the machine file said when last read: inode, size and change time.
  std::uint64_t file_stamp[3] = {0, 0, 0};
};

// A message posted or sent to a window of a simulated program, kept for tests.
struct ForeignMessage {
  Hwnd hwnd = 0;
  std::uint32_t msg = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  std::vector<std::uint8_t> copy_data;  // WM_COPYDATA bytes
};

struct Desk {
  std::mutex mu;
  std::uint64_t generation = 1;
  std::uint32_t own_pid = 0;
  std::uint32_t sim_id_base = 0;
  std::uint32_t next_sim_id = 0;
  Hwnd next_hwnd = 0x10020;
  Hwnd desktop = 0x10010;
  std::uint64_t next_hook = 1;
  std::uint64_t next_timer_id = 1;
  std::uint64_t appbar_seq = 0;
  Hmonitor next_monitor = 0x10001;

  std::unordered_map<Hwnd, WindowRec> windows;
  // The window find() met last: calls in a row mostly ask about one window. Cleared when it
  // leaves `windows` (a record's address stays while it is in the map).
  Hwnd found_hwnd = 0;
  WindowRec* found_rec = nullptr;
  std::vector<Hwnd> z;  // top-level windows, top first
  std::vector<Hwnd> message_only;
  // Child windows by parent, in handle order (a window's parent is fixed when it is made):
  // FindWindowEx below a window reads its children without going through every window.
  std::unordered_map<Hwnd, std::set<Hwnd>> children;
  std::map<std::uint32_t, ProcessRec> processes;
  std::map<std::uint32_t, std::unique_ptr<ThreadQueue>> queues;
  std::vector<Hook> hooks;
  std::vector<HotKey> hot_keys;
  std::set<std::pair<std::uint32_t, std::uint32_t>> taken_hot_keys;           // held by other programs
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> taken_by;  // -> pid
  std::vector<Monitor> monitors;
  std::vector<AppBar> app_bars;
  std::map<std::string, std::uint32_t> registered;  // lower-cased name -> message
  std::uint32_t next_registered = 0xC000;
  ExplorerRec explorer;

  Hwnd foreground = 0;
  bool foreground_lock = true;
  std::uint32_t foreground_grant_pid = 0;  // may take the foreground once
  Point cursor{};
  bool physical_buttons[3] = {false, false, false};  // left, right, middle
  std::set<int> keys_down;
  // The user's pointer (desk/user_input.cpp): the window it was last delivered to, the window
  // holding its capture while a button is held, and how many moves the program has read.
  Hwnd pointer_window = 0;
  Hwnd pointer_capture = 0;
  std::uint64_t cursor_moves = 0;
  std::uint64_t cursor_moves_read = 0;
  std::condition_variable cursor_read_cv;
  std::uint32_t last_input_tick = 0;
  bool swap_buttons = false;
  int touch_points = 0;  // SM_MAXIMUMTOUCHES: 0 without a touch screen
  bool remote_session = false;
  bool shutting_down = false;
  bool session_locked = false;
  bool input_blocked = false;
  std::optional<std::uint32_t> notification_state = kQUNS_ACCEPTS_NOTIFICATIONS;
  std::int32_t notification_error = 0;
  bool fault_querypos_own_inner = false;
  bool fault_all_hooks = false;             // every SetWinEventHook fails
  std::set<std::uint32_t> fault_hook_pids;  // hooks bound to these processes fail
  std::vector<Input> sent_inputs;
  std::vector<ForeignMessage> foreign_messages;
  std::set<Hwnd> shell_hook_windows;
  std::set<Hwnd> session_windows;
  std::set<Hwnd> display_state_windows;
  bool auto_pump = true;
  std::condition_variable pump_cv;
  bool pump_thread_started = false;
  std::string machine_dir_override;
  std::vector<Hwnd> touched;  // own windows changed since the last notice
  std::function<void(Hwnd)> own_window_observer;
  std::size_t queue_limit = 10000;  // posted messages a thread may have waiting
  std::uint32_t wallpaper_seed = 7;
  // The desktop wallpaper object: the picture of every monitor (empty: a plain colour; none
  // chosen: the procedural wallpaper, written as a picture file by desk/wallpaper_file), the
  // monitors (by device) that show another one, the DWPOS_ position and the COLORREF around it.
  std::optional<std::string> wallpaper_path;
  std::map<std::string, std::string> monitor_wallpapers;
  std::uint32_t wallpaper_position = 4;
  std::uint32_t background_color = 0;
  // The procedural wallpaper files this desk has put in place: each is drawn once, and one the
  // user deletes afterwards stays gone (its path still answered), as a wallpaper file does.
  std::set<std::string> wallpaper_files_made;
  bool fail_desktop_wallpaper = false;  // CoCreateInstance(CLSID_DesktopWallpaper) fails
  // Virtual desktops: how many, and the one shown; new windows open on the one shown.
  std::size_t desktop_count = 1;
  std::size_t current_desktop = 0;
  bool fail_last_input = false;  // GetLastInputInfo fails
  // Keyboard layouts: the language ids the user installed, in order, and the one each thread
  // uses (the first one until it switches).
  std::vector<std::uint16_t> keyboard_layouts{0x0409};
  std::map<std::uint32_t, std::uint16_t> thread_layouts;
};

// The process-wide desk, made (from the scenario) on first use and never destroyed, so that
// threads ending late can still leave it.
Desk& d();

// The desk's lock. Whoever releases it through this guard first tells the window observer,
// outside the lock, which of the program's own windows changed meanwhile.
class DeskLock : public std::unique_lock<std::mutex> {
 public:
  using std::unique_lock<std::mutex>::unique_lock;
  DeskLock(DeskLock&&) = default;
  DeskLock& operator=(DeskLock&&) = default;
  ~DeskLock();
};
// Locks the desk; the first call builds it from LARKSPAN_SCENARIO or the embedded scenario.
DeskLock lock();
// Whether the desk has been built. Until then no window and no message exists.
bool started();
// With the lock held: tells the observer about changed windows, releasing the lock meanwhile.
void notify_observer(std::unique_lock<std::mutex>& l);
// Notes that one of the program's own windows changed (rectangle, visibility, state, order).
void touch(Desk& k, const WindowRec& w);

// Helpers for callers that hold the lock.
void set_error(std::uint32_t code);
std::uint32_t last_error_value();
std::uint32_t calling_thread_id();
WindowRec* find(Desk& k, Hwnd h);
std::uint64_t steady_ms();
std::uint32_t tick();
// A tick count the clock stands still at (tests), -1 while it runs.
std::atomic<std::int64_t>& frozen_tick();
// The calling thread's queue (made on first need); the thread's windows and hooks go when
// the thread ends.
ThreadQueue& own_queue(Desk& k);
ThreadQueue* queue_of(Desk& k, std::uint32_t tid);
std::uint32_t new_sim_id(Desk& k);
bool is_own_process(const Desk& k, std::uint32_t pid);

// Window changes, each with the WinEvents and shell notices that go with it.
void emit(Desk& k, std::uint32_t event, Hwnd h, std::int32_t object, std::int32_t child,
          std::uint32_t src_pid, std::uint32_t src_tid);
void emit_window(Desk& k, std::uint32_t event, const WindowRec& w);
// Ctrl+Win+Left/Right: the neighbouring virtual desktop becomes the current one
// (desk/virtual_desktops.cpp).
void switch_desktop(Desk& k, bool right);
void shell_notice(Desk& k, std::uint32_t code, Hwnd h);
bool post_to(Desk& k, Hwnd h, std::uint32_t msg, std::uint64_t wp, std::int64_t lp,
             std::shared_ptr<const void> payload = {});
// A key press registered as a hot key (modifiers without MOD_NOREPEAT): WM_HOTKEY goes to the
// registering window, or to its thread when it registered none, and that program may take the
// foreground. The hot key reached, or null when the press is no registered hot key.
const HotKey* deliver_hot_key(Desk& k, std::uint32_t mods, std::uint32_t vk);
// WM_INPUTLANGCHANGEREQUEST as a simulated program handles it: its thread takes the next layout.
void program_switches_layout(Desk& k, Hwnd h);
// WM_CLOSE as a simulated program handles it.
void program_closes(Desk& k, Hwnd h);
// TerminateProcess on a simulated program: its windows go at once and it ends; false when
// there is no such running program. Explorer ends as stop_explorer ends it.
bool program_terminated(Desk& k, std::uint32_t pid);
void post_to_all_top_level(Desk& k, std::uint32_t msg, std::uint64_t wp, std::int64_t lp);
std::uint32_t registered_message(Desk& k, const std::string& name);

Hwnd add_window(Desk& k, WindowRec w, bool at_bottom = false);
void remove_window(Desk& k, Hwnd h);
void raise_in_band(Desk& k, Hwnd h);
void apply_show(Desk& k, Hwnd h, int command, std::uint32_t caller_pid);
void apply_pos(Desk& k, Hwnd h, Hwnd after, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
               std::uint32_t flags, std::uint32_t caller_pid);
void set_rect(Desk& k, WindowRec& w, Rect r);
void set_foreground_locked(Desk& k, Hwnd h);
void activate_next(Desk& k, Hwnd leaving);
Rect visible_rect(const Desk& k, const WindowRec& w);

// Queue a window change for the window's thread or program; runs at once for the caller's own
// thread. Answers false when the window is gone.
bool queue_change(Desk& k, Hwnd h, std::function<void()> change);
void pump_program(Desk& k, ProcessRec& p);
// Drops the records of simulated programs that ended (never while a pump walks them).
void reap_programs(Desk& k);
void wake_pump(Desk& k);

// Monitors and work areas.
Monitor* monitor_of_rect(Desk& k, const Rect& r, std::uint32_t flags);
Monitor* primary_monitor(Desk& k);
void recompute_work_areas(Desk& k);
// Registers (when needed) and places an app bar of a simulated program.
void place_app_bar(Desk& k, Hwnd h, std::uint32_t edge, Rect rc);

// Explorer and its shared state in the machine folder.
void explorer_sync(Desk& k);
void explorer_write(Desk& k);
std::string machine_dir(const Desk& k);

}  // namespace velmoth::platform::desk
