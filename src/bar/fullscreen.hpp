// Full screen and stand-down: the bars of a monitor hide while the foreground window is full
// screen there and come back afterwards; in a remote-desktop session the program stands down
// (strips given up, Windows' taskbar back, bars hidden) until the session is local again. The
// checks run on the window-events thread; everyone else only reads the flags in `Bars`
// (`full_screen`: a full-screen window covers the primary monitor's bars, or standing down;
// `stand_down`; each BarEntry's `hidden`). The registry lock is held only to copy the entries
// and to store one hidden flag, never across a window call.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

#include "bar/bars.hpp"

namespace velmoth {

// Shell surfaces that are never full screen.
inline constexpr std::array<std::string_view, 9> kShellClasses = {"Progman",
                                                                  "WorkerW",
                                                                  "Shell_TrayWnd",
                                                                  "TaskSwitcherWnd",
                                                                  "ForegroundStaging",
                                                                  "MultitaskingViewFrame",
                                                                  "Shell_SecondaryTrayWnd",
                                                                  "TaskSwitcherOverlayWnd",
                                                                  "XamlExplorerHostIslandWindow"};

// SHQueryUserNotificationState: the QUNS_* value, or the failing HRESULT.
std::expected<std::uint32_t, std::int32_t> notification_state();

// Whether the foreground window is full screen on the monitor of the bar window `bar`. Never
// the shell's surfaces, a minimised window or one of this program's. Windows' busy, Direct3D
// full-screen and presentation states count on their own; otherwise the window must cover the
// whole monitor and, when maximised, lack the sizing frame or part of the caption (a maximised
// ordinary window is not full screen). When the window's or the monitor's rectangle cannot be
// read, the state alone answers; a failing state query says nothing.
bool fullscreen_on_monitor(platform::Hwnd bar);
// The main dock `dock` and the main vask: hides them for full screen (or standing down) and
// shows them without activation when it ended (the vask only while it is switched on),
// exchanging the full-screen flag once and waking the hit loop on a change; true only when
// they were shown again.
bool show_hide_main_bar(Bars& bars, platform::Hwnd dock);
// The extra windows, each for its own monitor (all hidden while standing down); nothing while
// the extra-window sync runs. True when at least one went from hidden to shown.
bool show_hide_extra_bars(Bars& bars);
// False only when the full-screen flag is set and every extra window is hidden.
bool bars_visible(Bars& bars);
// True only when the full-screen flag is set and every extra vask window (`top-<n>`) is hidden:
// no vask can be seen.
bool every_vask_hidden(Bars& bars);
// Puts a bar window back on top: makes it topmost when it is not; when it is, re-asserts it
// when a visible window of another process stands above it (looking at most 511 windows up).
void raise_bar(platform::Hwnd window);
// The program should stand down: a remote session (SM_REMOTESESSION), unless USERNAME is the
// sandbox account "WDAGUtilityAccount" (ASCII case ignored). Without USERNAME the metric alone
// decides.
bool is_remote_session();

// Run by the window-events thread when the remote-session test changed, after it stored the
// new value in `bars.stand_down`.
//
// stand_down: removes the app bars of the main dock, the main vask and every extra window,
// gives Windows' taskbar back (taskbar_restore), logs and runs both checks, which hide every
// bar and set the full-screen flag. The caller then forgets every remembered window-list
// payload.
//
// come_back: hides the taskbar again when it is wanted hidden, registers the same app bars
// again (ABM_NEW), logs and runs both checks (the bars come back unless a full-screen window
// is in front). The caller then forgets the remembered payloads, sets the recovery's
// re-register flag, sends `resumed` and arms the recovery, which reserves every strip again.
void stand_down(Bars& bars);
void come_back(Bars& bars);

}  // namespace velmoth
