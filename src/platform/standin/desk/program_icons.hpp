// The icons the simulated programs' windows announce (their answer to WM_GETICON): the shell's
// picture of the program's file, made into an icon handle once per program file and kept.
#pragma once

#include <string>

#include "platform/shell_image.hpp"

namespace velmoth::platform::desk {

// 0 when the shell has no picture for the file.
Hicon program_icon(const std::string& image);

}  // namespace velmoth::platform::desk
