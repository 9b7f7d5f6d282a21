// Control of the stand-in's Applications folder, for the desk's scenario and for tests.
#pragma once

#include <vector>

#include "platform/apps_folder.hpp"

namespace velmoth::platform::standin {

void set_apps_folder_items(std::vector<AppsFolderItem> items);
// The folder cannot be reached (E_FAIL) until items are set again.
void break_apps_folder();

}  // namespace velmoth::platform::standin
