/*
 * Turns the messages of one hidden window into calls on a set of outlets and into flags that other
 * threads read. The hook thread creates and registers the window, publishes its handle in
 * HookThread, then pumps messages into ShellHookWindow until a quit message comes. Starting,
 * waiting and stopping meet that thread through HookThread's mutex and condition variable. The
 * first `watch_flash` fixes which services the outlets reach, and those must outlive the thread
 * because the outlets hold them by reference.
 */
#include "tray/shell_hook.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "apps/window_list.hpp"
#include "bar/winevent_hooks.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "core/core_services.hpp"
#include "platform/device_notify.hpp"
#include "platform/display.hpp"
#include "platform/message.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

using platform::Hwnd;

constexpr const char* kClassName = "VelMothShellHook";
constexpr std::uint32_t kPowerStatusChange = 10;  // PBT_APMPOWERSTATUSCHANGE

struct DeviceClass {
  const char* name;
  const char* interface_class;
};
constexpr DeviceClass kDeviceClasses[] = {{"HID", platform::kHidInterface},
                                          {"Bluetooth LE", platform::kBluetoothLeInterface},
                                          {"audio", platform::kAudioInterface}};

std::mutex g_power_wake_mutex;
std::function<void()> g_power_wake;

// The running thread. Never destroyed: the program's thread is still running at process exit.
struct HookThread {
  std::mutex mutex;
  std::condition_variable cv;
  bool running = false;  // set by start, cleared when the thread gives up or ends
  bool ready = false;    // the thread has its window registered, or gave up
  Hwnd window = 0;
  std::uint32_t thread_id = 0;
  std::thread thread;
};
HookThread& hook_thread() {
  static HookThread* t = new HookThread();
  return *t;
}

// The services `watch_flash` stored for the window's news.
std::atomic<CoreServices*> g_services{nullptr};

// The window procedure's state; lives on the thread's stack.
class ShellHookWindow {
 public:
  explicit ShellHookWindow(ShellHookOutlets outlets) : out_(std::move(outlets)) {}

  std::int64_t handle(Hwnd hwnd, std::uint32_t msg, std::uint64_t wparam, std::int64_t lparam) {
    // The number is 0 when the registration failed; without the second test a message numbered 0
    // would then be read as a shell notice.
    if (msg == shellhook_message_ && msg != 0) {
      shell_notice(static_cast<std::uint32_t>(wparam), lparam);
      return 0;
    }
    if (msg == platform::kWM_WTSSESSION_CHANGE) {
      session_change(static_cast<std::uint32_t>(wparam));
    } else if (msg == platform::kWM_SETTINGCHANGE) {
      if (wparam == platform::kSPI_SETSCREENREADER && out_.emit_all) out_.emit_all("screen-reader", nullptr);
      if (wparam == platform::kSPI_SETWORKAREA) send(WindowEventMessage::work_area);
    } else if (msg == platform::kWM_DISPLAYCHANGE) {
      send(WindowEventMessage::work_area);
    } else if (msg == platform::kWM_POWERBROADCAST) {
      if (wparam == platform::kPBT_APMRESUMEAUTOMATIC) send(WindowEventMessage::resumed);
      if (wparam == kPowerStatusChange && out_.wake_feed_power) out_.wake_feed_power();
      if (wparam == platform::kPBT_POWERSETTINGCHANGE) display_state(lparam);
    } else if (msg == platform::kWM_CLIPBOARDUPDATE) {
      if (out_.clipboard_updated) out_.clipboard_updated();
    } else if (msg == platform::kWM_DEVICECHANGE) {
      if (wparam == platform::kDBT_DEVICEARRIVAL || wparam == platform::kDBT_DEVICEREMOVECOMPLETE)
        device_wait();
    }
    return platform::def_window_proc(hwnd, msg, wparam, lparam);
  }

  // Registered message numbers, before any message comes.
  void prepare() { shellhook_message_ = platform::register_window_message("SHELLHOOK"); }

  ~ShellHookWindow() {
    // The gathering thread uses `this`, so it has to end before the members go. The hook thread's
    // own end can therefore take up to one whole device wait.
    if (device_thread_.joinable()) device_thread_.join();
  }

 private:
  void send(WindowEventMessage kind, std::uint32_t code = 0) {
    if (out_.send_window_event) out_.send_window_event(kind, code);
  }

  void shell_notice(std::uint32_t code, std::int64_t window) {
    switch (code) {
      case platform::kHSHELL_REDRAW: send(WindowEventMessage::redraw); break;
      case platform::kHSHELL_WINDOWREPLACED:
      case platform::kHSHELL_WINDOWREPLACING: send(WindowEventMessage::windows_changed); break;
      case platform::kHSHELL_WINDOWCREATED:
        if (platform::is_window_visible(window)) send(WindowEventMessage::windows_changed);
        break;
      case platform::kHSHELL_WINDOWDESTROYED:
        if (out_.is_listed && out_.is_listed(window)) send(WindowEventMessage::windows_changed);
        break;
      case platform::kHSHELL_LANGUAGE:
        if (out_.language_changed) out_.language_changed();
        break;
      case platform::kHSHELL_FLASH:
        if (out_.emit_all) out_.emit_all("flash", Json(window));
        break;
      default: break;
    }
  }

  // Arrivals and removals within the wait give one "devices-changed" to the vask.
  void device_wait() {
    // The first notice starts the wait; later ones return here and do not prolong it. With 3000
    // ms, notices at 0, 1 and 2.9 s give one event at about 3 s, and one at 3.5 s starts a new
    // wait.
    if (device_waiting_.exchange(true)) return;
    // The earlier thread has already cleared the flag, so at most it is still sending its event.
    // It must be joined before the assignment below, since assigning to a joinable std::thread
    // ends the program.
    if (device_thread_.joinable()) device_thread_.join();
    auto started = spawn_thread("velmoth-devwait", [this] {
      if (out_.device_gather)
        out_.device_gather();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(out_.device_wait_ms));
      // Cleared before the event goes out: a device that arrives while the event is being sent
      // then starts a wait of its own instead of being swallowed.
      device_waiting_.store(false);
      if (out_.emit_to) out_.emit_to("top", "devices-changed");
    });
    if (started)
      device_thread_ = std::move(*started);
    else
      device_waiting_.store(false);
  }

  // The flag is stored before the event is sent, so a reader woken by the event sees the new
  // state. Codes outside the six cases leave the flag alone but are still passed on.
  void session_change(std::uint32_t code) {
    switch (code) {
      case platform::kWTS_CONSOLE_DISCONNECT:
      case platform::kWTS_REMOTE_DISCONNECT:
      case platform::kWTS_SESSION_LOCK: session_locked().store(true); break;
      case platform::kWTS_CONSOLE_CONNECT:
      case platform::kWTS_REMOTE_CONNECT:
      case platform::kWTS_SESSION_UNLOCK: session_locked().store(false); break;
      default: break;
    }
    send(WindowEventMessage::session, code);
  }

  void display_state(std::int64_t lparam) {
    if (lparam == 0) return;
    const auto* setting = reinterpret_cast<const platform::PowerSetting*>(lparam);
    if (setting->setting != platform::kConsoleDisplayState) return;
    const bool off = setting->value == 0;
    // The exchange gives the previous state, so only a change from off to on checks the strips:
    // the values 0 then 1 do, 2 then 1 do not. The flag starts as false, so a first report of "on"
    // sends nothing.
    const bool was_off = display_off().exchange(off);
    if (was_off && !off) {
      // The strips may have been lost while the screen was dark: the window-events thread
      // ticks at once (kind 6 wakes it).
      send(WindowEventMessage::work_area);
      log_line("display: on, strips checked");
    }
  }

  ShellHookOutlets out_;
  std::uint32_t shellhook_message_ = 0;
  std::atomic<bool> device_waiting_{false};
  std::thread device_thread_;
};

// Ends the wait in wait_shell_hook_ready, for success and failure alike. A window of 0 means the
// thread gave up, and clearing `running` is what lets the next start try again.
void finish(HookThread& t, Hwnd window) {
  std::lock_guard lock(t.mutex);
  t.window = window;
  t.ready = true;
  if (window == 0) t.running = false;
  t.cv.notify_all();
}

void shell_hook_thread_main(ShellHookOutlets outlets) {
  HookThread& t = hook_thread();
  auto sync_clipboard = std::move(outlets.sync_clipboard_listener);
  auto registered = std::move(outlets.registered);
  ShellHookWindow state(std::move(outlets));
  // Windows calls the procedure while the window is still being created, so the state and its
  // message number have to be ready first.
  state.prepare();

  platform::WindowSpec spec;
  spec.class_name = kClassName;
  spec.style = platform::kWS_POPUP;
  spec.ex_style = platform::kWS_EX_TOOLWINDOW;
  spec.proc = [&state](Hwnd h, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) {
    return state.handle(h, msg, wp, lp);
  };
  const Hwnd window = platform::create_window(spec);
  if (window == 0) {
    log_line("attention: could not create the shell hook window");
    finish(t, 0);
    return;
  }
  if (!platform::register_shell_hook_window(window)) {
    log_line("attention: RegisterShellHookWindow failed, no attention flash; titles follow the 5 s tick");
    (void)platform::destroy_window(window);
    finish(t, 0);
    return;
  }
  shell_hook_active().store(true);
  {
    // Published ahead of `ready` and in a scope of its own: the two callbacks below may call
    // shell_hook_window(), which takes the same mutex, while waiters go on waiting until finish().
    std::lock_guard lock(t.mutex);
    t.window = window;  // the clipboard listener asks for it
    t.thread_id = platform::current_thread_id();
  }
  if (sync_clipboard) sync_clipboard();
  if (registered) registered();
  (void)platform::register_display_state_notification(window);
  (void)platform::wts_register_session_notification(window);
  for (const auto& c : kDeviceClasses)
    if (platform::register_device_notification(window, c.interface_class) == 0)
      log_line(std::string("devices: no ") + c.name + " notices");
  finish(t, window);

  platform::Msg msg;
  while (platform::get_message(msg) > 0) (void)platform::dispatch_message(msg);

  // Only a test ends the thread.
  (void)platform::wts_unregister_session_notification(window);
  (void)platform::deregister_shell_hook_window(window);
  (void)platform::destroy_window(window);
  shell_hook_active().store(false);
  std::lock_guard lock(t.mutex);
  t.window = 0;
  t.running = false;
}

}  // namespace

std::atomic<bool>& shell_hook_active() {
  static std::atomic<bool> v{false};
  return v;
}
std::atomic<bool>& session_locked() {
  static std::atomic<bool> v{false};
  return v;
}
std::atomic<bool>& display_off() {
  static std::atomic<bool> v{false};
  return v;
}

void set_shell_hook_power_wake(std::function<void()> wake) {
  std::lock_guard lock(g_power_wake_mutex);
  g_power_wake = std::move(wake);
}

ShellHookOutlets shell_hook_outlets(CoreServices& services) {
  ShellHookOutlets out;
  out.send_window_event = [&services](WindowEventMessage kind, std::uint32_t code) {
    if (const auto& f = services.hooks.bar.send_window_event) f(kind, code);
  };
  out.is_listed = [](Hwnd h) { return window_list().is_listed(h); };
  out.emit_all = [&services](const std::string& name, const Json& payload) {
    services.events.emit_all(name, payload);
  };
  out.emit_to = [&services](const std::string& label, const std::string& name) {
    services.events.emit_to(label, name);
  };
  // The lock is held while the wake runs, so the wake must not call set_shell_hook_power_wake
  // itself: the mutex is not recursive.
  out.wake_feed_power = [] {
    std::lock_guard lock(g_power_wake_mutex);
    if (g_power_wake) g_power_wake();
  };
  out.sync_clipboard_listener = [&services] {
    if (const auto& f = services.hooks.clipboard.sync_clipboard_listener) f();
  };
  out.clipboard_updated = [&services] {
    if (const auto& f = services.hooks.clipboard.clipboard_updated) f();
  };
  out.language_changed = [&services] {
    if (const auto& f = services.hooks.keyboard.language_changed) f();
  };
  out.registered = rehook_show_hide;
  return out;
}

bool start_shell_hook(ShellHookOutlets outlets) {
  HookThread& t = hook_thread();
  // Held through the join and the new thread's start. A hook thread does not take the mutex again
  // once it has cleared `running`, which is why it can be joined under the lock; the new thread's
  // first lock waits until `t.thread` is set.
  std::lock_guard lock(t.mutex);
  if (t.running) return false;
  // A thread that gave up has ended (or is about to); take it back before starting another.
  if (t.thread.joinable()) t.thread.join();
  // Set before the thread exists, so that a wait right after this call blocks until finish() and
  // does not take the thread for one that was not started.
  t.running = true;
  t.ready = false;
  t.window = 0;
  t.thread_id = 0;
  auto started = spawn_thread("velmoth-shellhook",
                              [o = std::move(outlets)]() mutable { shell_hook_thread_main(std::move(o)); });
  if (!started) {
    log_line("attention: shell hook thread failed: " + started.error());
    t.running = false;
    return false;
  }
  t.thread = std::move(*started);
  return true;
}

Hwnd shell_hook_window() {
  HookThread& t = hook_thread();
  std::lock_guard lock(t.mutex);
  return t.window;
}

Hwnd wait_shell_hook_ready() {
  HookThread& t = hook_thread();
  std::unique_lock lock(t.mutex);
  // When no start was made, `running` is false and 0 comes back at once.
  t.cv.wait(lock, [&] { return !t.running || t.ready; });
  return t.window;
}

void stop_shell_hook() {
  // The wait comes first so that the window, and with it the thread's message queue, exists before
  // the quit message is posted.
  HookThread& t = hook_thread();
  (void)wait_shell_hook_ready();
  std::thread ending;
  {
    std::lock_guard lock(t.mutex);
    if (t.thread_id != 0 && t.window != 0)
      (void)platform::post_thread_message(t.thread_id, platform::kWM_QUIT, 0, 0);
    // Moved out and joined without the lock, because the ending thread takes it to clear its
    // fields.
    ending = std::move(t.thread);
  }
  if (ending.joinable()) ending.join();
  g_services.store(nullptr);
}

void install_shell_hook_commands(CommandHandlers& h) {
  h.watch_flash = [](Call& call, WatchFlashArgs&) -> Outcome {
    // Only the first call's services are stored, and later calls start with those. While the
    // thread runs, the start does nothing and the new outlets are dropped; after a failed start,
    // sending the command again is the retry.
    CoreServices* none = nullptr;
    (void)g_services.compare_exchange_strong(none, &call.services());
    start_shell_hook(shell_hook_outlets(*g_services.load()));
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
