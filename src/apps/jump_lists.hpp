// Where Windows keeps the user's recent documents: the Recent folder (a shortcut per opened
// document) and, below it, the automatic jump list of each app; and the paths the user pinned
// to an app's jump list. Every failure reads as "nothing pinned"; nothing is logged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmoth {

// %APPDATA%\Microsoft\Windows\Recent; the relative path Microsoft\Windows\Recent when APPDATA
// is not set.
std::string recent_folder();
// recent_folder()\AutomaticDestinations.
std::string jump_list_folder();

// The drive and network paths pinned to the jump list of `app_id`, in pin order.
std::vector<std::string> jump_list_pinned(std::string_view app_id);

}  // namespace velmoth
