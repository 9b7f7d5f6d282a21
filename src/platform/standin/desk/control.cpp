/*
 * Changes and reads the simulated desk as the user or another program would. A typical function
 * takes the desk lock, gets the shared Desk from d(), alters its records and then emits the window
 * events or posts the messages that hooks and message loops expect from such a change. Helpers
 * that take a Desk& run with that lock already held. The frozen tick and the log of program calls
 * are reached without it. Changes to the monitors share one closing sequence: Explorer follows,
 * work areas are recomputed, WM_DISPLAYCHANGE is posted and the picture is marked as changed.
 */
#include "platform/standin/desk/control.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/clock.hpp"
#include "platform/standin/desk/explorer.hpp"
#include "platform/standin/desk/picture.hpp"
#include "platform/standin/desk/program_calls.hpp"
#include "platform/standin/desk/state.hpp"
#include "platform/standin/registry_control.hpp"

namespace velmoth::platform::desk::control {
namespace {

// Finds the live process with exactly this image path or starts one, so two windows of the same
// exe share a pid. Ended records are passed over, and so is Explorer's own record in the loop: its
// pid is given out only while it runs. The caller holds the lock.
std::uint32_t ensure_program(Desk& k, const std::string& exe) {
  if (exe == "C:\\Windows\\explorer.exe" && k.explorer.running) return k.explorer.pid;
  for (auto& [pid, p] : k.processes)
    if (p.image == exe && pid != k.explorer.pid && !p.ended) return pid;
  ProcessRec p;
  p.pid = new_sim_id(k);
  p.tid = new_sim_id(k);
  p.created_ms = static_cast<std::int64_t>(now_ms());
  p.image = exe;
  // Copied out because p is moved into the map on the next line.
  const std::uint32_t pid = p.pid;
  k.processes[pid] = std::move(p);
  give_program_picture(exe);
  return pid;
}

// Goes only to windows registered for session notices. The final 1 is the session id that this
// message carries in its lParam.
void to_session_windows(Desk& k, std::uint32_t code) {
  for (Hwnd h : k.session_windows) post_to(k, h, kWM_WTSSESSION_CHANGE, code, 1);
}

}  // namespace

void reset(const Scenario& sc) {
  // -1 lets the tick count run again, so a freeze from an earlier test does not carry over into
  // the new scenario.
  frozen_tick().store(-1);
  clear_program_calls();
  auto l = lock();
  apply_scenario(d(), sc, true);
}

void set_machine_dir(const std::string& dir) {
  auto l = lock();
  d().machine_dir_override = dir;
}

std::uint32_t start_program(const std::string& exe) {
  auto l = lock();
  return ensure_program(d(), exe);
}

std::optional<std::string> process_image(std::uint32_t pid) {
  auto l = lock();
  Desk& k = d();
  auto it = k.processes.find(pid);
  // An ended process may still have a record, but counts as gone.
  if (it == k.processes.end() || it->second.ended) return std::nullopt;
  return it->second.image;
}

void hang_program(std::uint32_t pid, bool hung) {
  auto l = lock();
  Desk& k = d();
  auto it = k.processes.find(pid);
  if (it == k.processes.end()) return;
  it->second.hung = hung;
  // Changes queued while the program hung are waiting; without this wake they would lie there
  // until something else stirred the pump.
  if (!hung) wake_pump(k);
}

void set_elevated(std::uint32_t pid, bool elevated) {
  auto l = lock();
  Desk& k = d();
  if (auto it = k.processes.find(pid); it != k.processes.end()) it->second.elevated = elevated;
}

std::vector<SystemMenuItem> standard_system_menu() {
  std::vector<SystemMenuItem> out;
  for (auto& i : standard_system_menu_items()) out.push_back({i.id, std::move(i.text), i.state});
  return out;
}

// Replaces the whole menu rather than merging items. An unknown handle is ignored.
void set_system_menu(Hwnd h, const std::vector<SystemMenuItem>& items) {
  auto l = lock();
  WindowRec* w = find(d(), h);
  if (w == nullptr) return;
  std::vector<MenuItemRec> menu;
  for (const auto& i : items) menu.push_back({i.id, i.text, i.state});
  w->system_menu = std::move(menu);
}

// Starts the program if needed, then turns the request into a window record. The program's tid is
// used for the window too, so all windows opened here for one program belong to one thread.
Hwnd open_window(const FakeWindow& fw) {
  auto l = lock();
  Desk& k = d();
  WindowRec w;
  w.pid = ensure_program(k, fw.exe);
  w.tid = k.processes[w.pid].tid;
  ProcessRec& program = k.processes[w.pid];
  // The first aumid given to a program stays, even if the program was already running without one.
  // other_user can be switched on by a later window but not off.
  if (program.aumid.empty()) program.aumid = fw.aumid;
  program.other_user = program.other_user || fw.other_user;
  w.cls = fw.class_name;
  w.title = fw.title;
  w.rect = fw.rect;
  // Shown, minimized, maximized and topmost are kept as fields of their own, so their bits are
  // taken out of the styles. A window asked for with WS_MAXIMIZE therefore opens at its plain
  // rectangle, while WS_EX_TOPMOST still counts through the topmost field.
  w.style = fw.style & ~(kWS_VISIBLE | kWS_MINIMIZE | kWS_MAXIMIZE);
  w.ex_style = fw.ex_style & ~kWS_EX_TOPMOST;
  w.topmost = fw.topmost || (fw.ex_style & kWS_EX_TOPMOST);
  w.visible = fw.visible;
  w.owner = fw.owner;
  w.parent = fw.parent;
  w.host_pid = fw.host_pid;
  return add_window(k, std::move(w));
}

void set_window_app_id(Hwnd h, const std::string& app_id) {
  auto l = lock();
  if (WindowRec* w = find(d(), h)) w->app_id = app_id;
}

void set_virtual_desktops(std::size_t count, std::size_t current) {
  // The count is raised to 1 first, since count - 1 would wrap around at 0. Count 0 with current 5
  // becomes one desktop at index 0; 3 with 7 becomes index 2.
  count = std::max<std::size_t>(count, 1);
  current = std::min(current, count - 1);
  // Explorer's ids: one GUID (16 bytes) per desktop, made up here from the desktop's index.
  const auto id = [](std::size_t i) {
    // 28 fixed hex digits and 4 for the index make 32, that is 16 bytes. Three desktops give 96
    // digits, and a reader finds the current one by comparing 16-byte pieces.
    return fmt::format("5a1e0c3b7d2f4e8a9b6c1d0e2f3a{:04x}", static_cast<unsigned>(i));
  };
  std::string ids;
  for (std::size_t i = 0; i < count; ++i) ids += id(i);
  nlohmann::ordered_json seed = {
      {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VirtualDesktops",
       {{"VirtualDesktopIDs", {{"binary", ids}}}, {"CurrentVirtualDesktop", {{"binary", id(current)}}}}}};
  // Written before the lock is taken, so the ids can already be read when the desk reports the new
  // count.
  standin::registry_seed(seed);
  auto l = lock();
  d().desktop_count = count;
  d().current_desktop = current;
}

void move_to_desktop(Hwnd h, std::size_t desktop) {
  auto l = lock();
  if (WindowRec* w = find(d(), h)) w->desktop = desktop;
}

void fail_desktop_query(Hwnd h, bool fails) {
  auto l = lock();
  if (WindowRec* w = find(d(), h)) w->desktop_query_fails = fails;
}

void move_window(Hwnd h, Rect r) {
  auto l = lock();
  Desk& k = d();
  if (WindowRec* w = find(k, h)) {
    // Cleared before the move so that set_rect works on a window in its normal state.
    w->maximized = false;
    set_rect(k, *w, r);
  }
}

void retitle(Hwnd h, const std::string& title) {
  auto l = lock();
  Desk& k = d();
  WindowRec* w = find(k, h);
  // An unchanged title causes neither an event nor a shell notice.
  if (w == nullptr || w->title == title) return;
  w->title = title;
  emit_window(k, kEVENT_OBJECT_NAMECHANGE, *w);
  // The shell tracks top-level windows only, so a child's new title stops at the event.
  if (w->top_level()) shell_notice(k, kHSHELL_REDRAW, h);
}

void show(Hwnd h, int command) {
  auto l = lock();
  Desk& k = d();
  const WindowRec* w = find(k, h);
  if (w == nullptr) return;
  // The window's own pid is passed as the one asking, so this counts as the program showing its
  // own window.
  apply_show(k, h, command, w->pid);
  if (k.explorer.running && w->pid == k.explorer.pid) explorer_write(k);
}

void cloak(Hwnd h, bool cloaked) {
  auto l = lock();
  Desk& k = d();
  WindowRec* w = find(k, h);
  // Hooks hear only real changes; cloaking twice emits one event.
  if (w == nullptr || w->cloaked == cloaked) return;
  w->cloaked = cloaked;
  emit_window(k, cloaked ? kEVENT_OBJECT_CLOAKED : kEVENT_OBJECT_UNCLOAKED, *w);
}

void close_window(Hwnd h) {
  auto l = lock();
  remove_window(d(), h);
}

void ask_to_close(Hwnd h) {
  auto l = lock();
  Desk& k = d();
  const WindowRec* w = find(k, h);
  if (w == nullptr) return;
  if (w->pid == k.own_pid)
    (void)post_to(k, h, kWM_CLOSE, 0, 0, nullptr);
  else
    remove_window(k, h);
}

// Acts as a click by the user: it restores a minimized window first, then activates it, ends its
// flashing and counts as input for the idle time.
void set_foreground(Hwnd h) {
  auto l = lock();
  Desk& k = d();
  WindowRec* w = find(k, h);
  if (w == nullptr) return;
  // Passes 0 where show passes the window's pid, as no program asks for this.
  if (w->minimized) apply_show(k, h, kSW_RESTORE, 0);
  set_foreground_locked(k, h);
  w->flashing = false;
  k.last_input_tick = tick();
}

void set_foreground_lock(bool on) {
  auto l = lock();
  d().foreground_lock = on;
}

void set_auto_pump(bool on) {
  auto l = lock();
  Desk& k = d();
  k.auto_pump = on;
  // Picks up what was queued while the pump was off.
  if (on) wake_pump(k);
}

void settle() {
  auto l = lock();
  Desk& k = d();
  for (auto& [pid, p] : k.processes) pump_program(k, p);
  // Waits until the loop is over, because erasing a process from the map inside it would
  // invalidate the iterator.
  reap_programs(k);
}

void move_cursor(Point p) {
  auto l = lock();
  Desk& k = d();
  // Setting the same point again is no move: no event, no count, and the idle time goes on.
  if (k.cursor == p) return;
  k.cursor = p;
  ++k.cursor_moves;
  k.last_input_tick = tick();
  // The pointer belongs to no program: hooks of every process hear it.
  emit(k, kEVENT_OBJECT_LOCATIONCHANGE, 0, kOBJID_CURSOR, kCHILDID_SELF, 0, 0);
}

void press_button(int physical_button, bool down) {
  auto l = lock();
  Desk& k = d();
  // Keeps the index inside the three buttons stored. The state is the physical one, whatever the
  // swap setting says.
  if (physical_button < 0 || physical_button > 2) return;
  k.physical_buttons[physical_button] = down;
  k.last_input_tick = tick();
}

void set_swap_buttons(bool swapped) {
  auto l = lock();
  d().swap_buttons = swapped;
}

void set_touch_points(int points) {
  auto l = lock();
  d().touch_points = points;
}

void set_idle_ms(std::uint32_t ms) {
  auto l = lock();
  // Stored as a moment, not a length, so the idle time grows from ms as the tick runs and stands
  // still while it is frozen.
  d().last_input_tick = tick() - ms;
}

void freeze_tick_count(std::optional<std::uint32_t> tick) {
  // The wider signed type keeps each 32-bit tick apart from the -1 that means running: 0xFFFFFFFF
  // is stored as 4294967295.
  frozen_tick().store(tick ? static_cast<std::int64_t>(*tick) : -1);
}

void fail_last_input_info(bool fails) {
  auto l = lock();
  d().fail_last_input = fails;
}

void begin_move_size(Hwnd h) {
  auto l = lock();
  Desk& k = d();
  WindowRec* w = find(k, h);
  if (w == nullptr) return;
  if (ThreadQueue* q = queue_of(k, w->tid)) {
    q->in_move_size = true;
    q->move_size_window = h;
  } else {
    // A simulated program's thread: keep its state on a queue of its own.
    auto& slot = k.queues[w->tid];
    // Made once per thread and kept, so a second drag reuses the queue.
    if (!slot) slot = std::make_unique<ThreadQueue>(), slot->tid = w->tid;
    slot->in_move_size = true;
    slot->move_size_window = h;
  }
  emit_window(k, kEVENT_SYSTEM_MOVESIZESTART, *w);
}

void end_move_size(Hwnd h) {
  auto l = lock();
  Desk& k = d();
  WindowRec* w = find(k, h);
  if (w == nullptr) return;
  // The end event below goes out even if the thread has no queue or no drag was begun.
  if (ThreadQueue* q = queue_of(k, w->tid)) q->in_move_size = false, q->move_size_window = 0;
  emit_window(k, kEVENT_SYSTEM_MOVESIZEEND, *w);
}

void block_input(bool blocked) {
  auto l = lock();
  d().input_blocked = blocked;
}

std::vector<Input> sent_inputs() {
  auto l = lock();
  return d().sent_inputs;
}

bool press_hot_key(std::uint32_t modifiers, std::uint32_t vk) {
  auto l = lock();
  Desk& k = d();
  // A press counts as input even when nobody has registered the combination.
  k.last_input_tick = tick();
  return deliver_hot_key(k, modifiers & ~kMOD_NOREPEAT, vk) != nullptr;
}

// MOD_NOREPEAT only affects repetition and is not part of the combination. Taking, releasing and
// pressing all strip it, so a key taken with the flag can be released without it.
void take_hot_key(std::uint32_t modifiers, std::uint32_t vk) {
  auto l = lock();
  d().taken_hot_keys.insert({modifiers & ~kMOD_NOREPEAT, vk});
}

void release_hot_key(std::uint32_t modifiers, std::uint32_t vk) {
  auto l = lock();
  d().taken_hot_keys.erase({modifiers & ~kMOD_NOREPEAT, vk});
}

Hmonitor plug_monitor(const ScenarioMonitor& m) {
  auto l = lock();
  Desk& k = d();
  // The old primary gives way first, so that the new one is the only monitor with the flag.
  if (m.primary)
    for (auto& x : k.monitors) x.primary = false;
  k.monitors.push_back(Monitor{k.next_monitor++, m.device, m.rect, m.rect, m.primary, m.scale});
  const Hmonitor h = k.monitors.back().handle;
  // Explorer follows the new layout before the work areas are recomputed, and the message comes
  // after both, so a window that queries the monitors on receiving it finds finished values.
  explorer_follow_monitors(k);
  recompute_work_areas(k);
  post_to_all_top_level(k, kWM_DISPLAYCHANGE, 32, 0);
  note_picture_changed();  // the screen's size
  return h;
}

void unplug_monitor(const std::string& device) {
  auto l = lock();
  Desk& k = d();
  auto it = std::find_if(k.monitors.begin(), k.monitors.end(),
                         [&](const Monitor& m) { return m.device == device; });
  // The last monitor cannot be unplugged; the code below relies on one being left to become
  // primary and take in the windows.
  if (it == k.monitors.end() || k.monitors.size() == 1) return;
  // Copied now because erasing invalidates the iterator.
  const Rect gone = it->rect;
  const bool was_primary = it->primary;
  k.monitors.erase(it);
  // The first monitor left takes over, and this must happen before primary_monitor is asked.
  if (was_primary) k.monitors.front().primary = true;
  const Monitor* p = primary_monitor(k);
  // Windows left on the missing monitor come over to the primary one.
  for (auto& [h, w] : k.windows) {
    // A running Explorer's windows are skipped here; explorer_follow_monitors deals with them
    // below.
    if (w.pid == k.explorer.pid && k.explorer.running) continue;
    const Rect r = w.rect;
    // The top-left corner alone decides, with right and bottom edges excluded. With the lost
    // monitor at x 1920 and the primary at 0, a window from 2000 to 2500 moves to 80 to 580 and
    // keeps its size.
    if (r.left >= gone.left && r.left < gone.right && r.top >= gone.top && r.top < gone.bottom) {
      const std::int32_t dx = p->rect.left - gone.left, dy = p->rect.top - gone.top;
      set_rect(k, w, Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
    }
  }
  explorer_follow_monitors(k);
  recompute_work_areas(k);
  post_to_all_top_level(k, kWM_DISPLAYCHANGE, 32, 0);
  note_picture_changed();  // the screen's size
}

void set_primary_monitor(const std::string& device) {
  auto l = lock();
  Desk& k = d();
  // One pass both sets the new flag and clears the former one.
  for (auto& m : k.monitors) m.primary = m.device == device;
  explorer_follow_monitors(k);
  recompute_work_areas(k);
  post_to_all_top_level(k, kWM_DISPLAYCHANGE, 32, 0);
  note_picture_changed();  // the screen's size
}

void move_monitor(const std::string& device, Rect r) {
  auto l = lock();
  Desk& k = d();
  for (auto& m : k.monitors)
    if (m.device == device) m.rect = r;
  explorer_follow_monitors(k);
  recompute_work_areas(k);
  post_to_all_top_level(k, kWM_DISPLAYCHANGE, 32, 0);
  note_picture_changed();  // the screen's size
}

void restart_explorer() {
  auto l = lock();
  desk::restart_explorer(d());
}

void stop_explorer() {
  auto l = lock();
  desk::stop_explorer(d());
}

void start_explorer() {
  auto l = lock();
  Desk& k = d();
  desk::start_explorer(k);
  desk::explorer_reshow(k);
  // Programs add their notification icons again on this message, so it is posted after the taskbar
  // has been started and shown.
  post_to_all_top_level(k, registered_message(k, "TaskbarCreated"), 0, 0);
}

void explorer_reshow() {
  auto l = lock();
  desk::explorer_reshow(d());
}

void explorer_refuse_autohide(bool refuse) {
  auto l = lock();
  d().explorer.refuse_autohide = refuse;
}

std::uint32_t explorer_pid() {
  auto l = lock();
  // Gives 0 while Explorer is stopped, whatever pid its record still holds.
  return d().explorer.running ? d().explorer.pid : 0;
}

Hwnd explorer_tray() {
  auto l = lock();
  return d().explorer.running ? d().explorer.tray : 0;
}

Hwnd add_foreign_app_bar(std::uint32_t edge, std::int32_t thickness, const std::string& device) {
  auto l = lock();
  return add_foreign_app_bar_locked(d(), edge, thickness, device);
}

void fault_querypos_own_inner(bool on) {
  auto l = lock();
  d().fault_querypos_own_inner = on;
}

void fault_win_event_hooks(bool on) {
  auto l = lock();
  d().fault_all_hooks = on;
}

void fault_process_hooks(std::uint32_t pid, bool on) {
  auto l = lock();
  if (on)
    d().fault_hook_pids.insert(pid);
  else
    d().fault_hook_pids.erase(pid);
}

void set_notification_state(std::uint32_t state) {
  auto l = lock();
  d().notification_state = state;
}

void fail_notification_state(std::int32_t hresult) {
  auto l = lock();
  d().notification_error = hresult;
}

void lock_session() {
  auto l = lock();
  Desk& k = d();
  k.session_locked = true;
  to_session_windows(k, kWTS_SESSION_LOCK);
}

void unlock_session() {
  auto l = lock();
  Desk& k = d();
  k.session_locked = false;
  // Unlocking is something the user does at the desk, so it ends the idle time; locking does not.
  k.last_input_tick = tick();
  to_session_windows(k, kWTS_SESSION_UNLOCK);
}

void remote_connect() {
  auto l = lock();
  Desk& k = d();
  to_session_windows(k, kWTS_CONSOLE_DISCONNECT);
  // The flag changes between the two notices, but the lock is held throughout, so code that reads
  // the flag under the lock sees the final value.
  k.remote_session = true;
  to_session_windows(k, kWTS_REMOTE_CONNECT);
}

void console_connect() {
  auto l = lock();
  Desk& k = d();
  to_session_windows(k, kWTS_REMOTE_DISCONNECT);
  k.remote_session = false;
  to_session_windows(k, kWTS_CONSOLE_CONNECT);
}

// Sends the notice alone: a lock code passed here leaves session_locked as it was.
void session_event(std::uint32_t code) {
  auto l = lock();
  to_session_windows(d(), code);
}

void display_power(std::uint32_t value) {
  auto l = lock();
  Desk& k = d();
  for (Hwnd h : k.display_state_windows) {
    // The message's lParam is a raw pointer into this object. The shared pointer is handed over
    // with it so the setting can outlive this loop, and each window gets its own.
    auto setting = std::make_shared<PowerSetting>(PowerSetting{kConsoleDisplayState, value});
    const auto lp = reinterpret_cast<std::int64_t>(setting.get());
    post_to(k, h, kWM_POWERBROADCAST, kPBT_POWERSETTINGCHANGE, lp, setting);
  }
}

void resume_from_sleep() {
  auto l = lock();
  Desk& k = d();
  k.last_input_tick = tick();
  post_to_all_top_level(k, kWM_POWERBROADCAST, kPBT_APMRESUMEAUTOMATIC, 0);
}

// Sets the flag without notices, unlike remote_connect and console_connect.
void set_remote_session(bool remote) {
  auto l = lock();
  d().remote_session = remote;
}

void set_shutting_down(bool on) {
  auto l = lock();
  d().shutting_down = on;
}

std::vector<std::string> program_calls() { return noted_program_calls(); }

std::vector<ForeignMessageView> foreign_messages() {
  auto l = lock();
  std::vector<ForeignMessageView> out;
  for (const auto& m : d().foreign_messages) out.push_back({m.hwnd, m.msg, m.wparam, m.lparam, m.copy_data});
  return out;
}

bool is_flashing(Hwnd h) {
  auto l = lock();
  const WindowRec* w = find(d(), h);
  return w != nullptr && w->flashing;
}

std::vector<Hwnd> z_order() {
  auto l = lock();
  return d().z;
}

Hwnd click_target(Point p) {
  auto l = lock();
  Desk& k = d();
  // The list runs from front to back, so the first hit is the answer.
  for (const Hwnd h : k.z) {
    const WindowRec* w = find(k, h);
    if (w == nullptr || !w->top_level() || !w->visible || w->minimized || w->cloaked) continue;
    if ((w->ex_style & kWS_EX_TRANSPARENT) != 0) continue;
    // Right and bottom are exclusive: a visible rectangle from 100 to 900 is hit at 899 but not at
    // 900.
    const Rect r = visible_rect(k, *w);
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return h;
  }
  return 0;
}

std::optional<Rect> app_bar_rect(Hwnd h) {
  auto l = lock();
  for (const AppBar& b : d().app_bars)
    if (b.hwnd == h && b.has_pos) return b.rc;
  return std::nullopt;
}

}  // namespace velmoth::platform::desk::control

namespace velmoth::platform::desk {

// Needs the desk lock held. An empty or unmatched device falls back to the primary monitor, and
// with no monitor at all the answer is 0.
Hwnd add_foreign_app_bar_locked(Desk& k, std::uint32_t edge, std::int32_t thickness,
                                const std::string& device) {
  Monitor* m = primary_monitor(k);
  for (auto& x : k.monitors)
    if (x.device == device) m = &x;
  if (m == nullptr) return 0;
  const Rect mr = m->rect;
  Rect rc = mr;
  // Pulls in one side of the monitor's rectangle: on 1920 × 1080 at the origin, a thickness of 40
  // gives bottom 40 at the top edge and top 1040 at the bottom edge.
  switch (edge) {
    case kABE_LEFT: rc.right = mr.left + thickness; break;
    case kABE_TOP: rc.bottom = mr.top + thickness; break;
    case kABE_RIGHT: rc.left = mr.right - thickness; break;
    default:
      rc.top = mr.bottom - thickness;
      // An unknown edge is treated as bottom, and edge is rewritten so that the bar is also
      // registered there.
      edge = kABE_BOTTOM;
      break;
  }
  WindowRec w;
  w.pid = control::ensure_program(k, "C:\\Program Files\\Dockit\\dockit.exe");
  w.tid = k.processes[w.pid].tid;
  w.cls = "DockitBar";
  w.title = "Dockit";
  w.rect = rc;
  w.style = kWS_POPUP;
  w.ex_style = kWS_EX_TOOLWINDOW;
  w.topmost = true;
  w.visible = true;
  const Hwnd h = add_window(k, std::move(w));
  place_app_bar(k, h, edge, rc);
  // Placing the bar may settle on a different rectangle from the one asked for, so the window is
  // moved to what was recorded. It is looked up again by handle because w was moved from.
  if (WindowRec* bar = find(k, h)) {
    for (const AppBar& b : k.app_bars)
      if (b.hwnd == h) set_rect(k, *bar, b.rc);
  }
  return h;
}

}  // namespace velmoth::platform::desk
