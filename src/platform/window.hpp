// Top-level windows: finding, reading and changing them, and the windows the program makes
// itself. Shaped like the desktop calls of the same names; failures come back as the empty
// answer (0, false, empty text) with the reason in last_error().
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/win_types.hpp"

namespace velmoth::platform {

// The reason the calling thread's last failed desktop call failed (ERROR_*), 0 after success
// of calls that set it.
std::uint32_t last_error();

// The calling process's id is current_process_id() (process.hpp).
std::uint32_t current_thread_id();

// The procedure of a window made by the program. Called on the window's own thread only,
// never while the desktop is locked.
using WndProc =
    std::function<std::int64_t(Hwnd, std::uint32_t msg, std::uint64_t wparam, std::int64_t lparam)>;

struct WindowSpec {
  std::string class_name;
  std::string title;
  std::uint32_t style = kWS_OVERLAPPEDWINDOW;
  std::uint32_t ex_style = 0;
  Rect rect{};      // screen rectangle
  Hwnd owner = 0;   // owner window (top-level windows)
  Hwnd parent = 0;  // 0: top-level; HWND_MESSAGE: message-only
  WndProc proc;     // empty: def_window_proc
};

// CreateWindowExW for the calling thread (which then owns the window and its messages).
// WM_CREATE reaches the procedure before this returns. 0 on failure.
Hwnd create_window(const WindowSpec& spec);
// DestroyWindow: only on the window's own thread; WM_DESTROY reaches the procedure.
bool destroy_window(Hwnd hwnd);
// DefWindowProcW: WM_CLOSE destroys the window; everything else answers 0.
std::int64_t def_window_proc(Hwnd hwnd, std::uint32_t msg, std::uint64_t wparam, std::int64_t lparam);

// EnumWindows: every top-level window (hidden ones too, message-only ones never), top of the
// z-order first. The callback returns false to stop. Answers false when stopped early.
bool enum_windows(const std::function<bool(Hwnd)>& callback);
// FindWindowExW. parent 0: top-level windows; HWND_MESSAGE: message-only windows. The search
// starts after child_after (0: from the top). Class and title compare without ASCII case;
// nullopt matches any.
Hwnd find_window_ex(Hwnd parent, Hwnd child_after, const std::optional<std::string>& class_name,
                    const std::optional<std::string>& title);
Hwnd get_desktop_window();
// GetShellWindow: Explorer's desktop window ("Progman"), 0 while Explorer does not run.
Hwnd get_shell_window();

// GetClassNameW, GetWindowTextW, InternalGetWindowText: empty when the window is gone.
std::string get_class_name(Hwnd hwnd);
std::string get_window_text(Hwnd hwnd);
std::string internal_get_window_text(Hwnd hwnd);
bool set_window_text(Hwnd hwnd, const std::string& text);

struct ThreadProcess {
  std::uint32_t thread_id = 0;
  std::uint32_t process_id = 0;
};
// GetWindowThreadProcessId: both 0 when the window is gone.
ThreadProcess get_window_thread_process_id(Hwnd hwnd);

bool is_window(Hwnd hwnd);
bool is_window_visible(Hwnd hwnd);
bool is_iconic(Hwnd hwnd);
bool is_zoomed(Hwnd hwnd);
Hwnd get_ancestor(Hwnd hwnd, unsigned flags);
Hwnd get_window(Hwnd hwnd, unsigned relation);
// GetWindowRect; a minimised window answers its parking rectangle at -32000.
std::optional<Rect> get_window_rect(Hwnd hwnd);
// GetWindowLongPtrW / SetWindowLongPtrW. The state bits (WS_VISIBLE, WS_MINIMIZE, WS_MAXIMIZE,
// WS_EX_TOPMOST) are read from the window's state; writing them changes nothing (use
// show_window and set_window_pos). set answers the previous value, 0 on failure.
std::int64_t get_window_long(Hwnd hwnd, int index);
std::int64_t set_window_long(Hwnd hwnd, int index, std::int64_t value);
// DwmGetWindowAttribute(DWMWA_CLOAKED): 0 when not cloaked, nullopt when the window is gone.
std::optional<std::uint32_t> dwm_cloaked(Hwnd hwnd);
// GetDpiForWindow: 96 x the scale of the window's monitor.
std::uint32_t get_dpi_for_window(Hwnd hwnd);

// ShowWindow answers whether the window was visible before.
bool show_window(Hwnd hwnd, int command);
// ShowWindowAsync: queued to the window's thread and carried out when it next takes messages
// (at once on the window's own thread); true when queued.
bool show_window_async(Hwnd hwnd, int command);
// SetWindowPos. SWP_ASYNCWINDOWPOS queues the change to the window's thread like
// show_window_async.
bool set_window_pos(Hwnd hwnd, Hwnd insert_after, std::int32_t x, std::int32_t y, std::int32_t cx,
                    std::int32_t cy, std::uint32_t flags);

// SetForegroundWindow: refused (false) under the foreground lock unless the calling process
// owns the foreground window, there is none, or the process was given the right (it received
// the last hot key or the user's input).
bool set_foreground_window(Hwnd hwnd);
// AllowSetForegroundWindow: the process may take the foreground once (it is the caller's to
// give while the caller may take it itself).
bool allow_set_foreground_window(std::uint32_t process_id);
Hwnd get_foreground_window();

inline constexpr std::uint32_t kFLASHW_STOP = 0;
inline constexpr std::uint32_t kFLASHW_CAPTION = 1;
inline constexpr std::uint32_t kFLASHW_TRAY = 2;
inline constexpr std::uint32_t kFLASHW_ALL = 3;
inline constexpr std::uint32_t kFLASHW_TIMER = 4;
inline constexpr std::uint32_t kFLASHW_TIMERNOFG = 0xC;

struct FlashInfo {
  std::uint32_t cb_size = 32;
  Hwnd hwnd = 0;
  std::uint32_t flags = 0;
  std::uint32_t count = 0;
  std::uint32_t timeout = 0;
};
// FlashWindowEx: answers whether the window was drawn active before the call.
bool flash_window_ex(const FlashInfo& info);

}  // namespace velmoth::platform
