// Control of the stand-in shell's pictures, for the desk's scenario and for tests.
#pragma once

#include <string>

#include "platform/shell_image.hpp"

namespace velmoth::platform::standin {

// Makes the shell answer `picture` (at its own size) for this Windows-form path, whether or
// not a file exists there: simulated programs and test fixtures. An empty picture removes it.
void set_shell_item_picture(const std::string& path, DibPixels picture);
void clear_shell_item_pictures();
// A new icon handle drawing the picture, with an empty mask; 0 for an empty picture.
Hicon icon_of_picture(const DibPixels& picture);

}  // namespace velmoth::platform::standin
