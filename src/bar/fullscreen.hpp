// Full screen and stand-down: the bars of a monitor hide while the foreground window is full
// screen there and come back afterwards; in a remote-desktop session the program stands down
// (strips given up, Windows' taskbar back, bars hidden) until the session is local again. The
// checks run on the window-events thread; everyone else only reads the flags in `Bars`.
#pragma once

#include <array>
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

// Whether the foreground window is full screen on the monitor of the bar window `bar`.
bool fullscreen_on_monitor(platform::Hwnd bar);
// The main dock and vask: hides them for full screen (or standing down), shows them when it
// ended; true only when they were shown again.
bool show_hide_main_bar(Bars& bars, platform::Hwnd dock);
// The extra windows: true when at least one went from hidden to shown.
bool show_hide_extra_bars(Bars& bars);
// False only when the full-screen flag is set and every extra window is hidden.
bool bars_visible(Bars& bars);
// Puts a bar window back on top when another process's window stands above it.
void raise_bar(platform::Hwnd window);
// The program should stand down: a remote session, unless the user is the sandbox account.
bool is_remote_session();
// Run by the window-events thread when the remote-session test changed (the flag is already
// stored).
void stand_down(Bars& bars);
void come_back(Bars& bars);

}  // namespace velmoth
