// Two process-wide window handles that the window list and the window commands share with the
// bar threads: the active window (the last foreground window of another program, which a click
// on its dock button minimises) and the return window (the window that had the keyboard when a
// global hot key was pressed). Single atomic words; 0 for none.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <string_view>

#include "platform/win_types.hpp"

namespace velmoth {

std::atomic<platform::Hwnd>& active_window();
std::atomic<platform::Hwnd>& return_window();

// The processes the dock never offers to end: the shell, the session's system processes and the
// program itself (lower-case file names).
inline constexpr std::array<std::string_view, 28> kProtectedProcessNames = {"explorer.exe",
                                                                            "csrss.exe",
                                                                            "winlogon.exe",
                                                                            "wininit.exe",
                                                                            "smss.exe",
                                                                            "services.exe",
                                                                            "lsass.exe",
                                                                            "svchost.exe",
                                                                            "dwm.exe",
                                                                            "sihost.exe",
                                                                            "fontdrvhost.exe",
                                                                            "ctfmon.exe",
                                                                            "applicationframehost.exe",
                                                                            "shellexperiencehost.exe",
                                                                            "startmenuexperiencehost.exe",
                                                                            "searchhost.exe",
                                                                            "searchapp.exe",
                                                                            "textinputhost.exe",
                                                                            "lockapp.exe",
                                                                            "shellhost.exe",
                                                                            "widgets.exe",
                                                                            "systemsettings.exe",
                                                                            "runtimebroker.exe",
                                                                            "taskhostw.exe",
                                                                            "dllhost.exe",
                                                                            "system",
                                                                            "registry",
                                                                            "velmoth.exe"};

// The part of a path after the last "\" or "/", lower-cased.
std::string file_name_lower(std::string_view path);

// True when the lower-cased file name of `image_path` is not empty and not a protected name.
bool window_process_info(std::string_view image_path);

}  // namespace velmoth
