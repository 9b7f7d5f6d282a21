// The user's input as the desktop reports it, and the program's ways of listening to the
// desktop: WinEvent hooks, the pointer, keys, idle time, synthetic input and hot keys.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/win_types.hpp"

namespace velmoth::platform {

// WinEvents.
inline constexpr std::uint32_t kEVENT_SYSTEM_FOREGROUND = 0x0003;
inline constexpr std::uint32_t kEVENT_SYSTEM_MOVESIZESTART = 0x000A;
inline constexpr std::uint32_t kEVENT_SYSTEM_MOVESIZEEND = 0x000B;
inline constexpr std::uint32_t kEVENT_SYSTEM_MINIMIZESTART = 0x0016;
inline constexpr std::uint32_t kEVENT_SYSTEM_MINIMIZEEND = 0x0017;
inline constexpr std::uint32_t kEVENT_OBJECT_CREATE = 0x8000;
inline constexpr std::uint32_t kEVENT_OBJECT_DESTROY = 0x8001;
inline constexpr std::uint32_t kEVENT_OBJECT_SHOW = 0x8002;
inline constexpr std::uint32_t kEVENT_OBJECT_HIDE = 0x8003;
inline constexpr std::uint32_t kEVENT_OBJECT_LOCATIONCHANGE = 0x800B;
inline constexpr std::uint32_t kEVENT_OBJECT_NAMECHANGE = 0x800C;
inline constexpr std::uint32_t kEVENT_OBJECT_CLOAKED = 0x8017;
inline constexpr std::uint32_t kEVENT_OBJECT_UNCLOAKED = 0x8018;

inline constexpr std::uint32_t kWINEVENT_OUTOFCONTEXT = 0;
inline constexpr std::uint32_t kWINEVENT_SKIPOWNTHREAD = 1;
inline constexpr std::uint32_t kWINEVENT_SKIPOWNPROCESS = 2;

inline constexpr std::int32_t kOBJID_WINDOW = 0;
inline constexpr std::int32_t kOBJID_CURSOR = -9;
inline constexpr std::int32_t kCHILDID_SELF = 0;

// The hook procedure: hook, event, window, object id, child id, event thread, event time.
using WinEventProc = std::function<void(HookHandle, std::uint32_t event, Hwnd, std::int32_t object,
                                        std::int32_t child, std::uint32_t thread, std::uint32_t time)>;

// SetWinEventHook, out of context only: the events reach the procedure on the calling thread
// when it takes messages (get_message, peek_message), in the order they happened.
// process_id / thread_id 0 mean all. 0 on failure.
HookHandle set_win_event_hook(std::uint32_t event_min, std::uint32_t event_max, WinEventProc proc,
                              std::uint32_t process_id, std::uint32_t thread_id, std::uint32_t flags);
bool unhook_win_event(HookHandle hook);

// Pointer and keys.
inline constexpr int kVK_LBUTTON = 0x01;
inline constexpr int kVK_RBUTTON = 0x02;
inline constexpr int kVK_MBUTTON = 0x04;
inline constexpr int kVK_BACK = 0x08;
inline constexpr int kVK_TAB = 0x09;
inline constexpr int kVK_RETURN = 0x0D;
inline constexpr int kVK_SHIFT = 0x10;
inline constexpr int kVK_CONTROL = 0x11;
inline constexpr int kVK_MENU = 0x12;
inline constexpr int kVK_ESCAPE = 0x1B;
inline constexpr int kVK_SPACE = 0x20;
inline constexpr int kVK_LEFT = 0x25;
inline constexpr int kVK_RIGHT = 0x27;
inline constexpr int kVK_LWIN = 0x5B;
inline constexpr int kVK_F1 = 0x70;

std::optional<Point> get_cursor_pos();
// OpenInputDesktop(DESKTOP_SWITCHDESKTOP) and CloseDesktop at once: false while the input
// desktop cannot be opened (the lock screen, a secure desktop).
bool input_desktop_open();
// GetAsyncKeyState: bit 0x8000 while the key is down. Mouse buttons are the physical ones
// (VK_LBUTTON is the physical left button whatever SM_SWAPBUTTON says).
std::int16_t get_async_key_state(int vk);
// GetTickCount: milliseconds, wrapping at 2^32.
std::uint32_t get_tick_count();
// GetLastInputInfo: the tick count of the user's last input.
std::optional<std::uint32_t> get_last_input_info();

inline constexpr std::uint32_t kGUI_CARETBLINKING = 0x1;
inline constexpr std::uint32_t kGUI_INMOVESIZE = 0x2;
inline constexpr std::uint32_t kGUI_INMENUMODE = 0x4;

struct GuiThreadInfo {
  std::uint32_t flags = 0;
  Hwnd active = 0;
  Hwnd focus = 0;
  Hwnd capture = 0;
  Hwnd move_size = 0;
};
// GetGUIThreadInfo: thread 0 means the foreground thread. nullopt for an unknown thread.
std::optional<GuiThreadInfo> get_gui_thread_info(std::uint32_t thread_id);

inline constexpr std::uint32_t kINPUT_MOUSE = 0;
inline constexpr std::uint32_t kINPUT_KEYBOARD = 1;
inline constexpr std::uint32_t kKEYEVENTF_EXTENDEDKEY = 0x1;
inline constexpr std::uint32_t kKEYEVENTF_KEYUP = 0x2;

struct Input {
  std::uint32_t type = kINPUT_KEYBOARD;
  std::uint16_t vk = 0;
  std::uint16_t scan = 0;
  std::uint32_t flags = 0;
  std::uint32_t time = 0;
  std::uint64_t extra = 0;
};
inline constexpr std::uint32_t kInputSize = 40;  // sizeof(INPUT) on 64-bit Windows
// SendInput: answers how many inputs were inserted (0 when input is blocked).
std::uint32_t send_input(const std::vector<Input>& inputs, std::uint32_t cb_size = kInputSize);

// Hot keys.
inline constexpr std::uint32_t kMOD_ALT = 0x1;
inline constexpr std::uint32_t kMOD_CONTROL = 0x2;
inline constexpr std::uint32_t kMOD_SHIFT = 0x4;
inline constexpr std::uint32_t kMOD_WIN = 0x8;
inline constexpr std::uint32_t kMOD_NOREPEAT = 0x4000;

// RegisterHotKey for the calling thread (hwnd 0: WM_HOTKEY arrives as a thread message).
// Fails with ERROR_HOTKEY_ALREADY_REGISTERED when any program holds the combination.
bool register_hot_key(Hwnd hwnd, int id, std::uint32_t modifiers, std::uint32_t vk);
bool unregister_hot_key(Hwnd hwnd, int id);

}  // namespace velmoth::platform
