#include "tray/shell_hook.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "bar/taskbar.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "core/core_services.hpp"
#include "platform/display.hpp"
#include "platform/message.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

using platform::Hwnd;

constexpr const char* kClassName = "VelMothShellHook";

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
    if (msg == shellhook_message_ && msg != 0) {
      shell_notice(static_cast<std::uint32_t>(wparam), lparam);
      return 0;
    }
    if (msg == taskbar_created_ && msg != 0) {
      taskbar_created();
    } else if (msg == platform::WM_WTSSESSION_CHANGE) {
      session_change(static_cast<std::uint32_t>(wparam));
    } else if (msg == platform::WM_SETTINGCHANGE) {
      if (wparam == platform::SPI_SETWORKAREA) send(WindowEventMessage::work_area);
    } else if (msg == platform::WM_DISPLAYCHANGE) {
      send(WindowEventMessage::work_area);
    } else if (msg == platform::WM_POWERBROADCAST) {
      if (wparam == platform::PBT_APMRESUMEAUTOMATIC) send(WindowEventMessage::resumed);
      if (wparam == platform::PBT_POWERSETTINGCHANGE) display_state(lparam);
    }
    return platform::def_window_proc(hwnd, msg, wparam, lparam);
  }

  // Registered message numbers and the taskbar known at start, before any message comes.
  void prepare() {
    shellhook_message_ = platform::register_window_message("SHELLHOOK");
    taskbar_created_ = platform::register_window_message("TaskbarCreated");
    known_taskbar_ = taskbar();
  }

 private:
  void send(WindowEventMessage kind, std::uint32_t code = 0) {
    if (out_.send_window_event) out_.send_window_event(kind, code);
  }
  Hwnd taskbar() { return out_.explorer_taskbar ? out_.explorer_taskbar() : 0; }

  void shell_notice(std::uint32_t code, std::int64_t window) {
    switch (code) {
      case platform::HSHELL_REDRAW: send(WindowEventMessage::redraw); break;
      case platform::HSHELL_WINDOWREPLACED:
      case platform::HSHELL_WINDOWREPLACING: send(WindowEventMessage::windows_changed); break;
      case platform::HSHELL_WINDOWCREATED:
        if (platform::is_window_visible(window)) send(WindowEventMessage::windows_changed);
        break;
      // Every destroyed window counts until the dock's window list can say which it listed.
      case platform::HSHELL_WINDOWDESTROYED: send(WindowEventMessage::windows_changed); break;
      default: break;
    }
  }

  // Explorer says its taskbar was (re)made; only a new taskbar window means Explorer restarted.
  void taskbar_created() {
    const Hwnd now = taskbar();
    if (now == known_taskbar_) return;
    known_taskbar_ = now;
    send(WindowEventMessage::explorer_restarted);
  }

  void session_change(std::uint32_t code) {
    switch (code) {
      case platform::WTS_CONSOLE_DISCONNECT:
      case platform::WTS_REMOTE_DISCONNECT:
      case platform::WTS_SESSION_LOCK: session_locked().store(true); break;
      case platform::WTS_CONSOLE_CONNECT:
      case platform::WTS_REMOTE_CONNECT:
      case platform::WTS_SESSION_UNLOCK: session_locked().store(false); break;
      default: break;
    }
    send(WindowEventMessage::session, code);
  }

  void display_state(std::int64_t lparam) {
    if (lparam == 0) return;
    const auto* setting = reinterpret_cast<const platform::PowerSetting*>(lparam);
    if (setting->setting != platform::kConsoleDisplayState) return;
    const bool off = setting->value == 0;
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
  std::uint32_t taskbar_created_ = 0;
  Hwnd known_taskbar_ = 0;
};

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
  ShellHookWindow state(std::move(outlets));
  state.prepare();

  platform::WindowSpec spec;
  spec.class_name = kClassName;
  spec.style = platform::WS_POPUP;
  spec.ex_style = platform::WS_EX_TOOLWINDOW;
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
    std::lock_guard lock(t.mutex);
    t.window = window;  // the clipboard listener asks for it
    t.thread_id = platform::current_thread_id();
  }
  if (sync_clipboard) sync_clipboard();
  (void)platform::register_display_state_notification(window);
  (void)platform::wts_register_session_notification(window);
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

ShellHookOutlets shell_hook_outlets(CoreServices& services) {
  ShellHookOutlets out;
  out.send_window_event = [&services](WindowEventMessage kind, std::uint32_t code) {
    if (const auto& f = services.hooks.bar.send_window_event) f(kind, code);
  };
  out.explorer_taskbar = [] {
    const auto found = find_shell_window();
    return found.empty() ? Hwnd{0} : found.front();
  };
  out.sync_clipboard_listener = [&services] {
    if (const auto& f = services.hooks.clipboard.sync_clipboard_listener) f();
  };
  return out;
}

bool start_shell_hook(ShellHookOutlets outlets) {
  HookThread& t = hook_thread();
  std::lock_guard lock(t.mutex);
  if (t.running) return false;
  // A thread that gave up has ended (or is about to); take it back before starting another.
  if (t.thread.joinable()) t.thread.join();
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
  t.cv.wait(lock, [&] { return !t.running || t.ready; });
  return t.window;
}

void stop_shell_hook() {
  HookThread& t = hook_thread();
  (void)wait_shell_hook_ready();
  std::thread ending;
  {
    std::lock_guard lock(t.mutex);
    if (t.thread_id != 0 && t.window != 0)
      (void)platform::post_thread_message(t.thread_id, platform::WM_QUIT, 0, 0);
    ending = std::move(t.thread);
  }
  if (ending.joinable()) ending.join();
  g_services.store(nullptr);
}

void install_shell_hook_commands(CommandHandlers& h) {
  h.watch_flash = [](Call& call, WatchFlashArgs&) -> Outcome {
    CoreServices* none = nullptr;
    (void)g_services.compare_exchange_strong(none, &call.services());
    start_shell_hook(shell_hook_outlets(*g_services.load()));
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
