// The shell's "open" verb (ShellExecuteW) and the session lock (LockWorkStation).
//
// Stand-in: every call is recorded (tests read the record, standin/shell_control.hpp); web
// addresses are recorded and logged ("shell: open <address>") and on a desktop session go on
// to the desktop's opener; paths must exist (a missing one fails with ERROR_FILE_NOT_FOUND);
// the Windows settings and mail schemes are accepted; other schemes have no handler (31).
// Verbs "open" (or none), "runas" and "explore": folders go to the desktop's opener on a
// desktop session; a program the host can run is started with the parameters (split as
// Windows splits a command line), detached; other files are recorded only. "runas" answers
// ERROR_ACCESS_DENIED when a test made the user refuse the elevation prompt.
// Showing an item in its folder is recorded (shell_control.hpp) and, on a desktop session,
// opens the folder with the desktop's opener.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win_types.hpp"

namespace velmoth::platform {

// No program is associated with the file or verb. The other errors are the Win32 numbers
// (win_types.hpp): ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED.
inline constexpr std::intptr_t kSE_ERR_NOASSOC = 31;

// ShellExecuteW(no owner, verb, file, parameters, no folder, show): above 32 is success,
// otherwise the error code.
std::intptr_t shell_execute(std::string_view verb, std::string_view file, std::string_view parameters,
                            int show);

// The "open" verb on a text (web address, folder, file): success, or the error text
// "ShellExecute <text>: <code>".
std::expected<void, std::string> shell_open(std::string_view target);

bool lock_work_station();

// SHCreateItemFromParsingName for an IShellItem, the item dropped at once: S_OK when the name
// resolves (an existing file or folder, or "shell:AppsFolder\\" and the app id of an app in
// the Applications folder); CO_E_NOTINITIALIZED on a thread without COM; the failure HRESULT
// (HRESULT_FILE_NOT_FOUND) otherwise.
std::int32_t sh_create_item_from_parsing_name(std::string_view parsing_name);

// An item ID list as ILCreateFromPathW makes it; dropping it frees it (ILFree).
struct ItemIdList {
  std::string path;  // the parsing name it was made from
};
// ILCreateFromPathW: none when the path names no existing file or folder.
std::optional<ItemIdList> il_create_from_path(std::string_view path);
// SHOpenFolderAndSelectItems(item, no child items, flags 0): Explorer opens the folder that
// holds the item, with the item selected. S_OK, or an error HRESULT.
std::int32_t sh_open_folder_and_select_items(const ItemIdList& item);

}  // namespace velmoth::platform
