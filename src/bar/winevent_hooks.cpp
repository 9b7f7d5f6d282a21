/*
 * Two threads turn Windows accessibility events into work for the bars. One sorts foreground,
 * show, hide, minimize, cloak and move events into messages for the window-events thread; the
 * other feeds pointer moves to the hit loop and clears its idle flag when input returns. Both set
 * their hooks, then sit in a message loop, because out-of-context events are delivered only while
 * the hooking thread pumps messages. Other threads steer them through the process-wide thread ids,
 * by posting a re-hook request or WM_QUIT. When hooking fails, the window events are disconnected
 * or the cursor mode becomes `silent`, so the bars carry on without events.
 */
#include "bar/winevent_hooks.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "bar/hits.hpp"
#include "bar/taskbar.hpp"
#include "bar/window_events.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "platform/input.hpp"
#include "platform/message.hpp"
#include "platform/process.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

using platform::HookHandle;
using platform::Hwnd;

// Out of context, and never for the program's own windows.
constexpr std::uint32_t kHookFlags = platform::kWINEVENT_OUTOFCONTEXT | platform::kWINEVENT_SKIPOWNPROCESS;
constexpr std::uint32_t kIdleTestSpacingMs = 1000;
// Inclusive: an idle time of 119,999 ms still counts as active, 120,000 ms does not.
constexpr std::uint32_t kActiveWithinMs = 119'999;

// Process-wide: read by rehook_show_hide, quit_hook_threads and the tests; written by the hook
// threads alone.
std::atomic<std::uint32_t> g_winevent_tid{0};
// A thread id is 0 until that thread has a message queue and again once it stops, so 0 means there
// is nobody to post to.
std::atomic<std::uint32_t> g_cursor_tid{0};
std::atomic<HookHandle> g_show_hide_hook{0};
// 0 stands for every process while a hook is set, and is also the value when there is none.
std::atomic<std::uint32_t> g_show_hide_pid{0};
std::atomic<HookHandle> g_location_hook{0};
// GetTickCount when the cursor callback last tested the idle time.
std::atomic<std::uint32_t> g_last_idle_test{0};

bool is_taskbar_class(const std::string& cls) {
  return cls == "Shell_TrayWnd" || cls == "Shell_SecondaryTrayWnd";
}

// The store comes before the notify, so a thread waiting on the mode wakes to the new value.
void set_mode(HitLoop& loop, CursorHookMode mode) {
  loop.cursor_mode.store(static_cast<std::uint8_t>(mode));
  loop.cursor_mode.notify_all();
}

// When the last input time can't be read the answer is 0, which the cursor callback takes as
// active. The unsigned difference stays right when the tick count wraps.
std::uint32_t idle_from_last_input() {
  const auto last = platform::get_last_input_info();
  return last ? platform::get_tick_count() - *last : 0;
}

// The hooks of `velmoth-winevents` and their procedure; lives on that thread.
class WinEventHooks {
 public:
  explicit WinEventHooks(WinEventLinks links) : links_(std::move(links)) {
    if (!links_.send) links_.send = [](WindowEventMessage kind) { send_window_event(kind); };
    if (!links_.disconnect) links_.disconnect = disconnect_window_events;
  }

  void run() {
    // A thread message can't be posted to a thread without a queue, so the queue must exist before
    // the id is published.
    platform::ensure_message_queue();
    g_winevent_tid.store(platform::current_thread_id());
    static constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 3> kFixed = {{
        {platform::kEVENT_SYSTEM_FOREGROUND, platform::kEVENT_SYSTEM_FOREGROUND},
        {platform::kEVENT_SYSTEM_MINIMIZESTART, platform::kEVENT_SYSTEM_MINIMIZEEND},
        {platform::kEVENT_OBJECT_CLOAKED, platform::kEVENT_OBJECT_UNCLOAKED},
    }};
    bool all_set = true;
    for (std::size_t i = 0; i < kFixed.size(); ++i) {
      fixed_[i] = set_hook(kFixed[i].first, kFixed[i].second, 0);
      all_set = all_set && fixed_[i] != 0;
    }
    hook_show_hide();
    // All or nothing: one missing hook gives up the rest too. The location hook is not part of
    // this test; without it just the `moved` messages are missing.
    if (!all_set || g_show_hide_hook.load() == 0) {
      log_line("window events: a hook failed, the bar falls back to the slow tick");
      unhook_all();
      // The default link empties the sender slot, so messages from other senders are dropped as
      // well, not just those of these hooks.
      links_.disconnect();
      g_winevent_tid.store(0);
      return;
    }
    retarget_location_hook(platform::get_foreground_window());
    if (links_.hooked) links_.hooked();
    platform::Msg msg;
    while (platform::get_message(msg) > 0) {
      // Re-hooking is asked for by message because a WinEvent hook belongs to the thread that set
      // it and must be removed there.
      if (msg.hwnd == 0 && msg.message == kRehookMessage)
        hook_show_hide();
      else
        (void)platform::dispatch_message(msg);
    }
    unhook_all();
    g_winevent_tid.store(0);
  }

 private:
  HookHandle set_hook(std::uint32_t first, std::uint32_t last, std::uint32_t pid) {
    return platform::set_win_event_hook(
        first, last,
        [this](HookHandle, std::uint32_t event, Hwnd h, std::int32_t object, std::int32_t child,
               std::uint32_t, std::uint32_t) { callback(event, h, object, child); },
        pid, 0, kHookFlags);
  }

  // Sets or moves the show/hide hook. The target is the taskbar's process when the shell hook is
  // registered and a taskbar is found, otherwise 0, every process. The new hook is set before the
  // old one goes, so a failure leaves the previous hook working.
  void hook_show_hide() {
    std::uint32_t target = 0;
    if (links_.shell_hook_registered && links_.shell_hook_registered()) {
      const auto taskbars = find_shell_window();
      if (!taskbars.empty()) target = platform::get_window_thread_process_id(taskbars.front()).process_id;
    }
    // After a fallback the stored id is 0, so a later request tries again: with taskbar process
    // 4312, 0 differs from 4312 and the narrow hook gets another chance.
    if (g_show_hide_hook.load() != 0 && g_show_hide_pid.load() == target) return;
    HookHandle hook = set_hook(platform::kEVENT_OBJECT_SHOW, platform::kEVENT_OBJECT_HIDE, target);
    if (hook == 0 && target != 0) {
      log_line(fmt::format("window events: the show/hide hook for process {} failed, every process instead",
                           target));
      target = 0;
      hook = set_hook(platform::kEVENT_OBJECT_SHOW, platform::kEVENT_OBJECT_HIDE, 0);
    }
    if (hook == 0) {
      // At start there is none: the start's own line tells.
      if (g_show_hide_hook.load() != 0)
        log_line("window events: the show/hide hook failed, the previous one stays");
      return;
    }
    // Stored before the handle: show_hide_hook_process reads the handle first, so at the first
    // hooking it can't pair a live hook with an unset process.
    g_show_hide_pid.store(target);
    if (const HookHandle old = g_show_hide_hook.exchange(hook); old != 0)
      (void)platform::unhook_win_event(old);
  }

  // Follows the foreground process, which keeps the flood of location events down to one process.
  // For no window, or one of this program's own, the old hook is removed and none takes its place.
  void retarget_location_hook(Hwnd window) {
    HookHandle hook = 0;
    if (window != 0) {
      const std::uint32_t pid = platform::get_window_thread_process_id(window).process_id;
      if (pid != 0 && pid != platform::current_process_id())
        hook = set_hook(platform::kEVENT_OBJECT_LOCATIONCHANGE, platform::kEVENT_OBJECT_LOCATIONCHANGE, pid);
    }
    if (const HookHandle old = g_location_hook.exchange(hook); old != 0)
      (void)platform::unhook_win_event(old);
  }

  void unhook_all() {
    for (HookHandle& h : fixed_) {
      if (h != 0) (void)platform::unhook_win_event(h);
      h = 0;
    }
    for (auto* slot : {&g_show_hide_hook, &g_location_hook})
      if (const HookHandle h = slot->exchange(0); h != 0) (void)platform::unhook_win_event(h);
    g_show_hide_pid.store(0);
  }

  // Foreground events are handled before the object filter, so a null window still gets through
  // and drops the location hook.
  void callback(std::uint32_t event, Hwnd window, std::int32_t object, std::int32_t child) {
    if (event == platform::kEVENT_SYSTEM_FOREGROUND) {
      retarget_location_hook(window);
      links_.send(WindowEventMessage::foreground);
      return;
    }
    if (object != platform::kOBJID_WINDOW || child != platform::kCHILDID_SELF || window == 0) return;
    if (event == platform::kEVENT_OBJECT_LOCATIONCHANGE) {
      // The hook covers the whole process, so moves of its other windows and of child controls are
      // filtered out here.
      if (window == platform::get_foreground_window()) links_.send(WindowEventMessage::moved);
      return;
    }
    const bool listed = links_.listed && links_.listed(window);
    // A hide counts for listed windows alone; with no `listed` link, hides are never reported.
    if (event == platform::kEVENT_OBJECT_HIDE) {
      if (listed) links_.send(WindowEventMessage::windows_changed);
      return;
    }
    // The parent of a top-level window is the desktop. Child windows fail this test and pass only
    // if they are listed.
    const bool top_level =
        platform::get_ancestor(window, platform::kGA_PARENT) == platform::get_desktop_window();
    if (!top_level && !listed) return;
    if (event == platform::kEVENT_OBJECT_SHOW) {
      // A taskbar coming back is told every time, uncoalesced: the watch hides it again.
      links_.send(is_taskbar_class(platform::get_class_name(window)) ? WindowEventMessage::taskbar_shown
                                                                     : WindowEventMessage::shown);
      return;
    }
    // What is left here is minimize start and end, cloaked and uncloaked.
    links_.send(WindowEventMessage::windows_changed);
  }

  WinEventLinks links_;
  std::array<HookHandle, 3> fixed_{};
};

}  // namespace

void winevent_hook_thread(WinEventLinks links) {
  WinEventHooks hooks(std::move(links));
  hooks.run();
}

// Location changes of objects other than the cursor serve as a pulse: while the idle flag is set,
// they prompt a look at the idle time, at most once a second.
void cursor_callback(HitLoop& loop, std::int32_t object, const std::function<std::uint32_t()>& idle_ms) {
  if (object == platform::kOBJID_CURSOR) {
    loop.note_pointer_move();
    return;
  }
  if (!loop.idle_flag.load()) return;
  const std::uint32_t now = platform::get_tick_count();
  // Unsigned subtraction survives the tick count's wrap: last test at 4,294,967,000 and now 704
  // gives 1000, so the test runs.
  if (now - g_last_idle_test.load() < kIdleTestSpacingMs) return;
  g_last_idle_test.store(now);
  if (idle_ms() <= kActiveWithinMs) {
    loop.idle_flag.store(false);
    loop.idle_flag.notify_all();
    loop.wake();
  }
}

void cursor_hook_thread(std::shared_ptr<HitLoop> loop) {
  platform::ensure_message_queue();
  g_cursor_tid.store(platform::current_thread_id());
  // Both this and the hook's procedure hold references to locals, so the hook must be removed
  // before the function returns.
  const std::function<std::uint32_t()> idle = [&loop] {
    return loop->neighbours.idle_ms ? loop->neighbours.idle_ms() : idle_from_last_input();
  };
  // Flags 0: the program's own process included (the pointer over the bars counts too).
  const HookHandle hook = platform::set_win_event_hook(
      platform::kEVENT_OBJECT_LOCATIONCHANGE, platform::kEVENT_OBJECT_LOCATIONCHANGE,
      [&](HookHandle, std::uint32_t, Hwnd, std::int32_t object, std::int32_t, std::uint32_t, std::uint32_t) {
        cursor_callback(*loop, object, idle);
      },
      0, 0, platform::kWINEVENT_OUTOFCONTEXT);
  if (hook == 0) {
    set_mode(*loop, CursorHookMode::silent);
    log_line("cursor events: the hook failed, the hit loop polls");
    g_cursor_tid.store(0);
    return;
  }
  set_mode(*loop, CursorHookMode::delivering);
  loop->wake();
  platform::Msg msg;
  while (platform::get_message(msg) > 0) (void)platform::dispatch_message(msg);
  (void)platform::unhook_win_event(hook);
  // The mode changes before the wake, so the hit loop finds `none` when it looks again.
  set_mode(*loop, CursorHookMode::none);
  loop->wake();
  g_cursor_tid.store(0);
}

void rehook_show_hide() {
  if (const std::uint32_t tid = g_winevent_tid.load(); tid != 0)
    (void)platform::post_thread_message(tid, kRehookMessage, 0, 0);
}

// Ends both message loops and returns without waiting; the threads remove their own hooks
// afterwards.
void quit_hook_threads() {
  // Taken and cleared in one exchange each, so that a second pass posts nothing.
  for (auto* tid : {&g_winevent_tid, &g_cursor_tid})
    if (const std::uint32_t id = tid->exchange(0); id != 0)
      (void)platform::post_thread_message(id, platform::kWM_QUIT, 0, 0);
}

// Nothing means no hook is set; 0 means the hook covers every process.
std::optional<std::uint32_t> show_hide_hook_process() {
  if (g_show_hide_hook.load() == 0) return std::nullopt;
  return g_show_hide_pid.load();
}

std::uint32_t winevent_thread_id() { return g_winevent_tid.load(); }
std::uint32_t cursor_thread_id() { return g_cursor_tid.load(); }

// Without a hit loop no cursor thread is started. The threads are detached, and the cursor
// thread's copy of the pointer keeps the loop alive.
void start_hook_threads(HookThreadsSetup setup) {
  if (auto loop = setup.loop) {
    auto cursor = spawn_thread("velmoth-cursor", [loop] { cursor_hook_thread(loop); });
    if (cursor) {
      cursor->detach();
    } else {
      set_mode(*loop, CursorHookMode::silent);
      log_line(fmt::format("cursor events thread failed: {}", cursor.error()));
    }
  }
  auto winevents = spawn_thread("velmoth-winevents", [links = std::move(setup.links)]() mutable {
    winevent_hook_thread(std::move(links));
  });
  if (winevents) {
    winevents->detach();
  } else {
    log_line(fmt::format("window events thread failed: {}", winevents.error()));
    // The links have moved into the thread's closure by now, so the disconnect is called directly.
    disconnect_window_events();
  }
}

}  // namespace velmoth
