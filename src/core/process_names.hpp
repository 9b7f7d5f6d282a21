// Names of program images and the rule of which images are apps: the dock may end an app's
// process, never one of Windows' own or ours.
#pragma once

#include <string>
#include <string_view>

namespace velmoth {

// The file name after the last '\' or '/', lower-cased in Unicode (base/text's lower_case):
// "C:\Users\ÄRGER\ÖL.EXE" -> "öl.exe".
std::string file_name_lower(std::string_view path);

// Whether a window's process may be ended from the dock: false for an empty name, for
// Windows' shell and system images and for our own.
bool window_process_info(std::string_view path);

}  // namespace velmoth
