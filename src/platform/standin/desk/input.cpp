// WinEvent hooks, the pointer and keys, idle time, synthetic input and hot keys on the
// simulated desktop.
#include <algorithm>

#include "platform/standin/desk/state.hpp"

namespace velmoth::platform {

using desk::Desk;

// Answers Win32-style calls about hooks, pointer, keys, idle time and hot keys from the shared
// desk record, under its lock except for the bare tick count. Hooks and hot keys are stored with
// the id of the calling thread, taken from its queue. Keys sent with send_input go into the set
// that get_async_key_state reads, and sending also resets the idle time. Failure shows as 0, false
// or an empty result, in most functions with the desk's error set as well.
HookHandle set_win_event_hook(std::uint32_t event_min, std::uint32_t event_max, WinEventProc proc,
                              std::uint32_t process_id, std::uint32_t thread_id, std::uint32_t flags) {
  auto l = desk::lock();
  Desk& k = desk::d();
  // An event range of one (minimum equal to maximum) is valid; an inverted range or an empty
  // callback is refused.
  if (!proc || event_min > event_max || (flags & 4u) != 0) {  // in-context hooks do not exist here
    desk::set_error(kERROR_INVALID_PARAMETER);
    return 0;
  }
  // Process id 0 means every process, so it passes this check and the per-process fault below.
  if (process_id != 0 && process_id != k.own_pid && !k.processes.contains(process_id)) {
    desk::set_error(kERROR_INVALID_PARAMETER);
    return 0;
  }
  if (k.fault_all_hooks || (process_id != 0 && k.fault_hook_pids.contains(process_id))) {
    desk::set_error(kERROR_INVALID_PARAMETER);
    return 0;
  }
  desk::ThreadQueue& q = desk::own_queue(k);
  desk::Hook hk;
  hk.handle = static_cast<HookHandle>(k.next_hook++);
  hk.min = event_min;
  hk.max = event_max;
  hk.pid = process_id;
  hk.tid = thread_id;
  hk.flags = flags;
  // `tid` filters whose events are wanted, while this is the thread that set the hook.
  hk.owner_tid = q.tid;
  hk.proc = std::move(proc);
  k.hooks.push_back(std::move(hk));
  return k.hooks.back().handle;
}

bool unhook_win_event(HookHandle hook) {
  auto l = desk::lock();
  Desk& k = desk::d();
  // Handles are matched without regard to the calling thread; an unknown one gives false.
  return std::erase_if(k.hooks, [&](const desk::Hook& h) { return h.handle == hook; }) > 0;
}

std::optional<Point> get_cursor_pos() {
  auto l = desk::lock();
  Desk& k = desk::d();
  if (k.session_locked) {
    desk::set_error(kERROR_ACCESS_DENIED);  // the secure desktop hides the pointer
    return std::nullopt;
  }
  // Only the first read after a pointer move wakes the waiters. A read refused by the locked
  // session returns earlier and does not count as having seen the move.
  if (k.cursor_moves_read != k.cursor_moves) {
    k.cursor_moves_read = k.cursor_moves;
    k.cursor_read_cv.notify_all();
  }
  return k.cursor;
}

std::int16_t get_async_key_state(int vk) {
  auto l = desk::lock();
  Desk& k = desk::d();
  bool down = false;
  if (vk == kVK_LBUTTON)
    down = k.physical_buttons[0];
  else if (vk == kVK_RBUTTON)
    down = k.physical_buttons[1];
  else if (vk == kVK_MBUTTON)
    down = k.physical_buttons[2];
  else
    down = k.keys_down.contains(vk);
  // Only the top bit is reported, so a pressed key reads as -32768 and a test for a negative value
  // works. The low bit is never set.
  return down ? static_cast<std::int16_t>(0x8000) : 0;
}

std::uint32_t get_tick_count() { return desk::tick(); }

std::optional<std::uint32_t> get_last_input_info() {
  auto l = desk::lock();
  if (desk::d().fail_last_input) return std::nullopt;
  return desk::d().last_input_tick;
}

std::optional<GuiThreadInfo> get_gui_thread_info(std::uint32_t thread_id) {
  auto l = desk::lock();
  Desk& k = desk::d();
  // Thread 0 asks for the foreground thread. With no foreground window the answer is an empty
  // record, not a failure.
  if (thread_id == 0) {
    desk::WindowRec* fg = desk::find(k, k.foreground);
    if (fg == nullptr) return GuiThreadInfo{};
    thread_id = fg->tid;
  }
  GuiThreadInfo info;
  bool known = false;
  // A thread counts as known when it owns a window or has a queue. Active and focus are filled in
  // only if the foreground window is its own.
  for (auto& [h, w] : k.windows) {
    if (w.tid != thread_id) continue;
    known = true;
    if (h == k.foreground) info.active = info.focus = h;
  }
  if (desk::ThreadQueue* q = desk::queue_of(k, thread_id)) {
    known = true;
    if (q->in_move_size) info.flags |= kGUI_INMOVESIZE, info.move_size = q->move_size_window;
  }
  if (!known) {
    desk::set_error(kERROR_INVALID_THREAD_ID);
    return std::nullopt;
  }
  return info;
}

std::uint32_t send_input(const std::vector<Input>& inputs, std::uint32_t cb_size) {
  auto l = desk::lock();
  Desk& k = desk::d();
  if (cb_size != kInputSize) {
    desk::set_error(kERROR_INVALID_PARAMETER);
    return 0;
  }
  if (k.input_blocked) {
    desk::set_error(kERROR_ACCESS_DENIED);
    return 0;
  }
  // Every input is recorded, but only keyboard ones change state here; sent mouse input leaves the
  // cursor and the buttons as they are.
  for (const Input& in : inputs) {
    k.sent_inputs.push_back(in);
    if (in.type == kINPUT_KEYBOARD) {
      // insert().second is true only when the key was up, so a repeated key-down does not switch
      // again: Ctrl, Win, Right, Right moves one desktop.
      if (in.flags & kKEYEVENTF_KEYUP)
        k.keys_down.erase(in.vk);
      else if (k.keys_down.insert(in.vk).second && (in.vk == kVK_LEFT || in.vk == kVK_RIGHT) &&
               k.keys_down.contains(kVK_CONTROL) && k.keys_down.contains(kVK_LWIN))
        desk::switch_desktop(k, in.vk == kVK_RIGHT);
    }
  }
  // An empty list returns 0 and leaves the idle time running.
  if (!inputs.empty()) k.last_input_tick = desk::tick();
  return static_cast<std::uint32_t>(inputs.size());
}

bool register_hot_key(Hwnd hwnd, int id, std::uint32_t modifiers, std::uint32_t vk) {
  auto l = desk::lock();
  Desk& k = desk::d();
  desk::ThreadQueue& q = desk::own_queue(k);
  if (hwnd != 0) {
    desk::WindowRec* w = desk::find(k, hwnd);
    // A hot key can be tied only to a window of this process made by the calling thread.
    if (w == nullptr || w->pid != k.own_pid || w->tid != q.tid) {
      desk::set_error(kERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
  }
  // The no-repeat flag is dropped before comparing and storing, so the same keys with and without
  // it collide.
  const std::uint32_t mods = modifiers & ~kMOD_NOREPEAT;
  // A combination is refused when it is reserved in `taken_hot_keys` or registered already.
  // Reusing an id for the same window and thread is refused too; it does not replace the old hot
  // key.
  const bool taken =
      k.taken_hot_keys.contains({mods, vk}) ||
      std::any_of(k.hot_keys.begin(), k.hot_keys.end(), [&](const desk::HotKey& h) {
        return (h.mods == mods && h.vk == vk) || (h.hwnd == hwnd && h.id == id && h.tid == q.tid);
      });
  if (taken) {
    desk::set_error(kERROR_HOTKEY_ALREADY_REGISTERED);
    return false;
  }
  k.hot_keys.push_back(desk::HotKey{hwnd, id, mods, vk, q.tid});
  desk::set_error(kERROR_SUCCESS);
  return true;
}

bool unregister_hot_key(Hwnd hwnd, int id) {
  auto l = desk::lock();
  Desk& k = desk::d();
  const std::uint32_t tid = desk::own_queue(k).tid;
  // With a window, handle and id are enough; without one, the id belongs to the calling thread and
  // other threads' hot keys stay.
  const bool removed = std::erase_if(k.hot_keys, [&](const desk::HotKey& h) {
                         return h.hwnd == hwnd && h.id == id && (hwnd != 0 || h.tid == tid);
                       }) > 0;
  if (!removed) desk::set_error(kERROR_HOTKEY_NOT_REGISTERED);
  return removed;
}

}  // namespace velmoth::platform
