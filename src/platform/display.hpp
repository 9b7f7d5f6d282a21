// Monitors, work areas, system metrics, app bars and the shell's notifications about the
// session: the screen as the bars see it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.hpp"

namespace velmoth::platform {

inline constexpr std::uint32_t kMONITOR_DEFAULTTONULL = 0;
inline constexpr std::uint32_t kMONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr std::uint32_t kMONITOR_DEFAULTTONEAREST = 2;
inline constexpr std::uint32_t kMONITORINFOF_PRIMARY = 1;

// MONITORINFOEXW: the whole monitor, its work area, MONITORINFOF_PRIMARY and the device name.
struct MonitorInfoEx {
  Rect monitor{};
  Rect work{};
  std::uint32_t flags = 0;
  std::string device;  // "\\.\DISPLAY1"
};

// EnumDisplayMonitors over the whole virtual screen.
std::vector<Hmonitor> enum_display_monitors();
Hmonitor monitor_from_window(Hwnd hwnd, std::uint32_t flags);
Hmonitor monitor_from_point(Point pt, std::uint32_t flags);
std::optional<MonitorInfoEx> get_monitor_info(Hmonitor monitor);
// GetDpiForMonitor (effective DPI): 96 x the monitor's scale factor, 0 for an unknown one.
std::uint32_t get_dpi_for_monitor(Hmonitor monitor);

inline constexpr int kSM_CXSCREEN = 0;
inline constexpr int kSM_CYSCREEN = 1;
inline constexpr int kSM_SWAPBUTTON = 23;
inline constexpr int kSM_XVIRTUALSCREEN = 76;
inline constexpr int kSM_YVIRTUALSCREEN = 77;
inline constexpr int kSM_CXVIRTUALSCREEN = 78;
inline constexpr int kSM_CYVIRTUALSCREEN = 79;
inline constexpr int kSM_CMONITORS = 80;
inline constexpr int kSM_MAXIMUMTOUCHES = 95;
inline constexpr int kSM_REMOTESESSION = 0x1000;
inline constexpr int kSM_SHUTTINGDOWN = 0x2000;
int get_system_metrics(int index);

inline constexpr std::uint32_t kSPI_SETWORKAREA = 0x002F;
inline constexpr std::uint32_t kSPI_GETWORKAREA = 0x0030;
inline constexpr std::uint32_t kSPI_GETSCREENREADER = 0x0046;
inline constexpr std::uint32_t kSPI_SETSCREENREADER = 0x0047;
// SystemParametersInfoW(SPI_GETSCREENREADER): whether a screen reader runs; none on failure.
std::optional<bool> get_screen_reader();
// SystemParametersInfoW(SPI_GETWORKAREA): the primary monitor's work area.
std::optional<Rect> get_work_area();

// App bars.
inline constexpr std::uint32_t kABM_NEW = 0x0;
inline constexpr std::uint32_t kABM_REMOVE = 0x1;
inline constexpr std::uint32_t kABM_QUERYPOS = 0x2;
inline constexpr std::uint32_t kABM_SETPOS = 0x3;
inline constexpr std::uint32_t kABM_GETSTATE = 0x4;
inline constexpr std::uint32_t kABM_GETTASKBARPOS = 0x5;
inline constexpr std::uint32_t kABM_ACTIVATE = 0x6;
inline constexpr std::uint32_t kABM_GETAUTOHIDEBAR = 0x7;
inline constexpr std::uint32_t kABM_SETAUTOHIDEBAR = 0x8;
inline constexpr std::uint32_t kABM_WINDOWPOSCHANGED = 0x9;
inline constexpr std::uint32_t kABM_SETSTATE = 0xA;
inline constexpr std::uint32_t kABE_LEFT = 0;
inline constexpr std::uint32_t kABE_TOP = 1;
inline constexpr std::uint32_t kABE_RIGHT = 2;
inline constexpr std::uint32_t kABE_BOTTOM = 3;
inline constexpr std::uint32_t kABS_AUTOHIDE = 0x1;
inline constexpr std::uint32_t kABS_ALWAYSONTOP = 0x2;
inline constexpr std::uint32_t kABN_STATECHANGE = 0x0;
inline constexpr std::uint32_t kABN_POSCHANGED = 0x1;

inline constexpr std::uint32_t kAppBarDataSize = 48;  // sizeof(APPBARDATA) on 64-bit Windows

struct AppBarData {
  std::uint32_t cb_size = kAppBarDataSize;
  Hwnd hwnd = 0;
  std::uint32_t callback_message = 0;
  std::uint32_t edge = 0;
  Rect rc{};
  std::int64_t lparam = 0;
};
// SHAppBarMessage: rc is read and written as the message does. 0 on failure (wrong size,
// Explorer not running, unknown bar).
std::uint64_t sh_app_bar_message(std::uint32_t message, AppBarData& data);

inline constexpr std::uint32_t kQUNS_NOT_PRESENT = 1;
inline constexpr std::uint32_t kQUNS_BUSY = 2;
inline constexpr std::uint32_t kQUNS_RUNNING_D3D_FULL_SCREEN = 3;
inline constexpr std::uint32_t kQUNS_PRESENTATION_MODE = 4;
inline constexpr std::uint32_t kQUNS_ACCEPTS_NOTIFICATIONS = 5;
inline constexpr std::uint32_t kQUNS_QUIET_TIME = 6;
inline constexpr std::uint32_t kQUNS_APP = 7;
// SHQueryUserNotificationState: the state, or the failing HRESULT.
std::expected<std::uint32_t, std::int32_t> sh_query_user_notification_state();

// RegisterShellHookWindow: the window gets the registered message "SHELLHOOK" with an
// HSHELL_* code in wParam and the window concerned in lParam.
bool register_shell_hook_window(Hwnd hwnd);
bool deregister_shell_hook_window(Hwnd hwnd);
// WTSRegisterSessionNotification: the window gets WM_WTSSESSION_CHANGE (code in wParam).
bool wts_register_session_notification(Hwnd hwnd);
bool wts_unregister_session_notification(Hwnd hwnd);

// RegisterPowerSettingNotification for the console display state: the window gets
// WM_POWERBROADCAST with PBT_POWERSETTINGCHANGE and lParam pointing at a PowerSetting whose
// value is 0 (off), 1 (on) or 2 (dimmed).
struct PowerSetting {
  std::uint32_t setting = 0;  // kConsoleDisplayState
  std::uint32_t value = 0;
};
inline constexpr std::uint32_t kConsoleDisplayState = 1;
bool register_display_state_notification(Hwnd hwnd);

}  // namespace velmoth::platform
