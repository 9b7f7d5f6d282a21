// The program's tray host: a never-shown window of class "Shell_TrayWnd" on the thread
// `velmoth-tray`, kept ahead of Explorer's own taskbar window in the z-order so that programs
// looking for the taskbar find it first. It records the icons they send in the tray entry table
// and passes every message on to Explorer's hidden taskbar as well, so that Explorer already
// holds every icon when the program ends. App-bar messages addressed to the taskbar are relayed
// with a shared block made for Explorer's process.
//
// Records are trusted only from the process that owns the icon's window: a record whose window
// belongs to another process than the sending window's (wParam) reaches Explorer but not the
// table. The table's caps are those of tray_entries.hpp.
#pragma once

#include <cstdint>
#include <functional>

#include "base/json.hpp"
#include "core/service_hooks.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

struct Bars;
struct CoreServices;

// What the tray host tells and asks of the rest of the program.
struct TrayHostOutlets {
  std::function<void(const Json& list)> emit_tray;  // the "tray" event to its windows
  std::function<std::uint32_t()> idle_ms;           // user idle time
  std::function<std::uint32_t()> windows_build;
  std::function<void(WindowEventMessage kind)> send_window_event;
  std::function<void()> rehook_show_hide;
};

// The program's outlets: "tray" to `bar` (and every dock while `trayAll` is on), the Windows
// build and the window-events channel; the caller adds the idle time.
TrayHostOutlets tray_host_outlets(CoreServices& services, Bars& bars);

// Starts `velmoth-tray`; false when the thread could not be made. A window that cannot be made
// raises the notice "tray", logs, and ends the thread.
bool start_tray_host(TrayHostOutlets outlets);
// The host's window, 0 while none exists.
platform::Hwnd tray_host_window();
// The host's message loop has ended.
bool tray_host_ended();
// Waits until a started host has its window or gave up; answers tray_host_window().
platform::Hwnd wait_tray_host_ready();
// Closes the window (WM_CLOSE), waits for the thread and forgets the table. Tests.
void stop_tray_host_for_test();

// The health check's interval in milliseconds: 2,000, or 15,000 while the user is away. The bar
// asks for the fast timer ("VelMothTrayFast") only when it is not 2,000.
std::uint32_t tray_health_interval_ms();
// Sets the dirty flag; when it was clear and the window exists, posts "VelMothTrayDirty", so
// that the list is rebuilt and sent within 250 ms.
void mark_tray_dirty();
// Posts "TaskbarCreated" to every top-level window; whether the post succeeded.
bool broadcast_taskbar_created();
// SPI_GETSCREENREADER; false when it cannot be read.
bool screen_reader_on();

}  // namespace velmoth
