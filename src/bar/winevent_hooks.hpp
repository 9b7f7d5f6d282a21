// The two hook threads the window-events thread starts: `velmoth-winevents` turns the desktop's
// WinEvents (foreground, minimise, cloak, show/hide, the foreground app's moves) into window-event
// messages, and `velmoth-cursor` turns pointer moves into wake-ups of the hit loop, so that
// neither the window-events thread nor the hit loop has to poll.
//
// Each runs a plain message loop: out-of-context hooks deliver their events through the message
// queue of the thread that set them. Only the hook thread sets or removes its own hooks; other
// threads ask it to re-bind the show/hide hook with thread message kRehookMessage. Both threads
// run until WM_QUIT is posted to them (quit_hook_threads, at exit) and then remove their hooks.
//
// A hook thread that cannot set its hooks logs one line and ends: without the WinEvent hooks the
// window-events channel is disconnected and that thread lives on its deadlines (the slow tick);
// without the cursor hook the hit loop polls.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/service_hooks.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

class HitLoop;

// Posted (wParam and lParam 0) to `velmoth-winevents`: bind the show/hide hook again.
inline constexpr std::uint32_t kRehookMessage = 0x8051;

// What the WinEvent hook thread needs of its neighbours; an empty member takes the default.
struct WinEventLinks {
  // Where the window-event messages go (default: send_window_event, which coalesces).
  std::function<void(WindowEventMessage)> send;
  // Called when the hooks cannot be set (default: disconnect_window_events).
  std::function<void()> disconnect;
  // The program's shell-hook window is registered: other programs' windows come through it, and
  // show/hide events are needed only from Explorer (default: never registered).
  std::function<bool()> shell_hook_registered;
  // The window is in the list the window list last reported (default: none is).
  std::function<bool(platform::Hwnd)> listed;
  // Called on the hook thread once its hooks are set, before it takes messages (may be empty).
  std::function<void()> hooked;
};

// Runs `velmoth-winevents` on the calling thread until WM_QUIT (or at once when a hook fails).
void winevent_hook_thread(WinEventLinks links);
// Runs `velmoth-cursor` on the calling thread until WM_QUIT (or at once when its hook fails),
// feeding `loop`'s cursor mode, counters and wake-ups.
void cursor_hook_thread(std::shared_ptr<HitLoop> loop);

// The hook procedure of `velmoth-cursor` for one event, as the thread calls it: a pointer move
// (OBJID_CURSOR) counts, marks the pass and wakes the loop when no pass runs; any other object's
// move, while the loop says the user is idle and at most once per second, wakes it when the user
// is active again. `idle_ms` gives the time since the user's last input.
void cursor_callback(HitLoop& loop, std::int32_t object, const std::function<std::uint32_t()>& idle_ms);

// Asks the WinEvent hook thread to re-bind its show/hide hook (Explorer restarted, or the shell
// hook became available); nothing while that thread does not run. A failed post is ignored.
void rehook_show_hide();

// Posts WM_QUIT to both hook threads (those that run).
void quit_hook_threads();

// The show/hide hook as the WinEvent hook thread last bound it: the process (0: every process);
// nothing while there is no such hook.
std::optional<std::uint32_t> show_hide_hook_process();
// The hook threads' ids, 0 while they do not run.
std::uint32_t winevent_thread_id();
std::uint32_t cursor_thread_id();

// What start_hook_threads starts the two threads with.
struct HookThreadsSetup {
  WinEventLinks links;
  std::shared_ptr<HitLoop> loop;
};
// The window-events thread's start step: starts `velmoth-cursor` (when it cannot, the cursor mode
// becomes 2 and "cursor events thread failed: {}" is logged), then `velmoth-winevents` (when it
// cannot, "window events thread failed: {}" is logged and the channel disconnected). Both threads
// are detached: they end with the process or at WM_QUIT.
void start_hook_threads(HookThreadsSetup setup);

}  // namespace velmoth
