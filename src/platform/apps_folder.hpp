// The shell's Applications folder (FOLDERID_AppsFolder through SHGetKnownFolderItem, its items
// through BHID_EnumItems / IEnumShellItems): every app the user can start, packaged apps
// included, each with its parsing name (the app id), its System.AppUserModel.ID property and
// its display name, in the folder's enumeration order.
//
// Stand-in: the items are the simulated session's list (the scenario's "apps", or a test's
// through standin/apps_folder_control.hpp).
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "platform/com.hpp"

namespace velmoth::platform {

struct AppsFolderItem {
  std::u16string parsing_name;  // SIGDN_PARENTRELATIVEPARSING; empty when it cannot be read
  std::u16string aumid;         // System.AppUserModel.ID; empty when missing
  std::u16string display_name;  // SIGDN_NORMALDISPLAY
};

// The items, or the failure to reach the folder (CO_E_NOTINITIALIZED without COM).
std::expected<std::vector<AppsFolderItem>, HResult> apps_folder_items();

}  // namespace velmoth::platform
