// The vocabulary of the desktop calls: window handles, rectangles and the constants the
// system passes to them, written in our own words with the values the calls expect.
//
// Naming: a constant that stands for a Windows constant is spelled k + its Windows name, letter
// for letter (kWM_CLOSE for WM_CLOSE, kINVALID_HANDLE_VALUE, kIDYES, kUIA_ControlTypePropertyId),
// in every platform header and wherever else the program names one. windows.h defines the plain
// names as macros, and the contract compiles beside it (the win32 backend includes both), so no
// name here may be one of its macros; the prefix keeps each constant found by its Windows name.
#pragma once

#include <cstdint>

namespace velmoth::platform {

// A kernel object's handle (HANDLE: a pipe end, a mutex), opaque to the system; the backend
// decides what it holds. kINVALID_HANDLE_VALUE for none.
using KernelHandle = std::intptr_t;
inline constexpr KernelHandle kINVALID_HANDLE_VALUE = -1;

// A window handle: a 64-bit integer, 0 for none. Negative values are the pseudo-handles below.
using Hwnd = std::int64_t;
// A monitor handle, 0 for none.
using Hmonitor = std::int64_t;
// A WinEvent hook handle, 0 for none.
using HookHandle = std::int64_t;

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Pseudo-handles for SetWindowPos's insert-after, the message-only parent and broadcasts.
inline constexpr Hwnd kHWND_TOP = 0;
inline constexpr Hwnd kHWND_BOTTOM = 1;
inline constexpr Hwnd kHWND_TOPMOST = -1;
inline constexpr Hwnd kHWND_NOTOPMOST = -2;
inline constexpr Hwnd kHWND_MESSAGE = -3;
inline constexpr Hwnd kHWND_BROADCAST = 0xFFFF;

// Window styles.
inline constexpr std::uint32_t kWS_OVERLAPPED = 0x00000000;
inline constexpr std::uint32_t kWS_POPUP = 0x80000000;
inline constexpr std::uint32_t kWS_CHILD = 0x40000000;
inline constexpr std::uint32_t kWS_MINIMIZE = 0x20000000;
inline constexpr std::uint32_t kWS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t kWS_DISABLED = 0x08000000;
inline constexpr std::uint32_t kWS_MAXIMIZE = 0x01000000;
inline constexpr std::uint32_t kWS_BORDER = 0x00800000;
inline constexpr std::uint32_t kWS_DLGFRAME = 0x00400000;
inline constexpr std::uint32_t kWS_CAPTION = 0x00C00000;  // WS_BORDER | WS_DLGFRAME
inline constexpr std::uint32_t kWS_SYSMENU = 0x00080000;
inline constexpr std::uint32_t kWS_THICKFRAME = 0x00040000;
inline constexpr std::uint32_t kWS_MINIMIZEBOX = 0x00020000;
inline constexpr std::uint32_t kWS_MAXIMIZEBOX = 0x00010000;
inline constexpr std::uint32_t kWS_OVERLAPPEDWINDOW = 0x00CF0000;

// Extended window styles.
inline constexpr std::uint32_t kWS_EX_TOPMOST = 0x00000008;
inline constexpr std::uint32_t kWS_EX_TRANSPARENT = 0x00000020;
inline constexpr std::uint32_t kWS_EX_TOOLWINDOW = 0x00000080;
inline constexpr std::uint32_t kWS_EX_WINDOWEDGE = 0x00000100;
inline constexpr std::uint32_t kWS_EX_APPWINDOW = 0x00040000;
inline constexpr std::uint32_t kWS_EX_LAYERED = 0x00080000;
inline constexpr std::uint32_t kWS_EX_NOACTIVATE = 0x08000000;

// get/set window long indexes.
inline constexpr int kGWL_STYLE = -16;
inline constexpr int kGWL_EXSTYLE = -20;
inline constexpr int kGWLP_USERDATA = -21;
inline constexpr int kGWLP_HWNDPARENT = -8;

// GetAncestor and GetWindow relations.
inline constexpr unsigned kGA_PARENT = 1;
inline constexpr unsigned kGA_ROOT = 2;
inline constexpr unsigned kGA_ROOTOWNER = 3;
inline constexpr unsigned kGW_HWNDFIRST = 0;
inline constexpr unsigned kGW_HWNDLAST = 1;
inline constexpr unsigned kGW_HWNDNEXT = 2;
inline constexpr unsigned kGW_HWNDPREV = 3;
inline constexpr unsigned kGW_OWNER = 4;

// ShowWindow commands.
inline constexpr int kSW_HIDE = 0;
inline constexpr int kSW_SHOWNORMAL = 1;
inline constexpr int kSW_SHOWMINIMIZED = 2;
inline constexpr int kSW_MAXIMIZE = 3;
inline constexpr int kSW_SHOWNOACTIVATE = 4;
inline constexpr int kSW_SHOW = 5;
inline constexpr int kSW_MINIMIZE = 6;
inline constexpr int kSW_SHOWMINNOACTIVE = 7;
inline constexpr int kSW_SHOWNA = 8;
inline constexpr int kSW_RESTORE = 9;

// SetWindowPos flags.
inline constexpr std::uint32_t kSWP_NOSIZE = 0x0001;
inline constexpr std::uint32_t kSWP_NOMOVE = 0x0002;
inline constexpr std::uint32_t kSWP_NOZORDER = 0x0004;
inline constexpr std::uint32_t kSWP_NOREDRAW = 0x0008;
inline constexpr std::uint32_t kSWP_NOACTIVATE = 0x0010;
inline constexpr std::uint32_t kSWP_FRAMECHANGED = 0x0020;
inline constexpr std::uint32_t kSWP_SHOWWINDOW = 0x0040;
inline constexpr std::uint32_t kSWP_HIDEWINDOW = 0x0080;
inline constexpr std::uint32_t kSWP_NOOWNERZORDER = 0x0200;
inline constexpr std::uint32_t kSWP_ASYNCWINDOWPOS = 0x4000;

// Window messages.
inline constexpr std::uint32_t kWM_NULL = 0x0000;
inline constexpr std::uint32_t kWM_CREATE = 0x0001;
inline constexpr std::uint32_t kWM_DESTROY = 0x0002;
inline constexpr std::uint32_t kWM_ACTIVATE = 0x0006;
inline constexpr std::uint32_t kWM_CLOSE = 0x0010;
inline constexpr std::uint32_t kWM_QUIT = 0x0012;
inline constexpr std::uint32_t kWM_SETTINGCHANGE = 0x001A;
inline constexpr std::uint32_t kWM_COPYDATA = 0x004A;
inline constexpr std::uint32_t kWM_DISPLAYCHANGE = 0x007E;
inline constexpr std::uint32_t kWM_CLIPBOARDUPDATE = 0x031D;  // to clipboard format listeners
inline constexpr std::uint32_t kWM_GETICON = 0x007F;          // wparam ICON_SMALL (0) or ICON_BIG (1)
inline constexpr std::uint32_t kICON_BIG = 1;
inline constexpr std::uint32_t kWM_TIMER = 0x0113;
inline constexpr std::uint32_t kWM_POWERBROADCAST = 0x0218;
inline constexpr std::uint32_t kWM_WTSSESSION_CHANGE = 0x02B1;
inline constexpr std::uint32_t kWM_HOTKEY = 0x0312;
inline constexpr std::uint32_t kWM_USER = 0x0400;
inline constexpr std::uint32_t kWM_APP = 0x8000;

// PeekMessage and SendMessageTimeout flags.
inline constexpr unsigned kPM_NOREMOVE = 0;
inline constexpr unsigned kPM_REMOVE = 1;
inline constexpr unsigned kSMTO_NORMAL = 0;
inline constexpr unsigned kSMTO_BLOCK = 1;
inline constexpr unsigned kSMTO_ABORTIFHUNG = 2;

// Power and session notifications (wParam of WM_POWERBROADCAST and WM_WTSSESSION_CHANGE).
inline constexpr std::uint32_t kPBT_APMSUSPEND = 0x0004;
inline constexpr std::uint32_t kPBT_APMRESUMEAUTOMATIC = 0x0012;
inline constexpr std::uint32_t kPBT_POWERSETTINGCHANGE = 0x8013;
inline constexpr std::uint32_t kWTS_CONSOLE_CONNECT = 1;
inline constexpr std::uint32_t kWTS_CONSOLE_DISCONNECT = 2;
inline constexpr std::uint32_t kWTS_REMOTE_CONNECT = 3;
inline constexpr std::uint32_t kWTS_REMOTE_DISCONNECT = 4;
inline constexpr std::uint32_t kWTS_SESSION_LOCK = 7;
inline constexpr std::uint32_t kWTS_SESSION_UNLOCK = 8;

// Shell hook codes (wParam of the registered "SHELLHOOK" message).
inline constexpr std::uint32_t kHSHELL_WINDOWCREATED = 1;
inline constexpr std::uint32_t kHSHELL_WINDOWDESTROYED = 2;
inline constexpr std::uint32_t kHSHELL_WINDOWACTIVATED = 4;
inline constexpr std::uint32_t kHSHELL_REDRAW = 6;
inline constexpr std::uint32_t kHSHELL_LANGUAGE = 8;
inline constexpr std::uint32_t kHSHELL_WINDOWREPLACED = 13;
inline constexpr std::uint32_t kHSHELL_WINDOWREPLACING = 14;
inline constexpr std::uint32_t kHSHELL_RUDEAPPACTIVATED = 0x8004;
inline constexpr std::uint32_t kHSHELL_FLASH = 0x8006;

// The Win32 error numbers, one name each: last_error() answers them, the registry calls return
// them as their status, the process calls fail with them, ShellExecute answers them below 32.
inline constexpr std::uint32_t kERROR_SUCCESS = 0;
inline constexpr std::uint32_t kERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t kERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t kERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t kERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t kERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr std::uint32_t kERROR_MORE_DATA = 234;
inline constexpr std::uint32_t kERROR_NO_MORE_ITEMS = 259;
inline constexpr std::uint32_t kERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr std::uint32_t kERROR_KEY_DELETED = 1018;
inline constexpr std::uint32_t kERROR_UNSUPPORTED_TYPE = 1630;
inline constexpr std::uint32_t kERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr std::uint32_t kERROR_HOTKEY_ALREADY_REGISTERED = 1409;
inline constexpr std::uint32_t kERROR_HOTKEY_NOT_REGISTERED = 1419;
inline constexpr std::uint32_t kERROR_INVALID_THREAD_ID = 1444;
inline constexpr std::uint32_t kERROR_TIMEOUT = 1460;
inline constexpr std::uint32_t kERROR_NOT_ENOUGH_QUOTA = 1816;

}  // namespace velmoth::platform
