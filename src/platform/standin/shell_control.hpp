// Test control of the stand-in shell: what ShellExecute was asked, the web addresses it handed
// on, the session locks, and the user's answer at the elevation prompt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace velmoth::platform::standin {

struct ShellExecuteRecord {
  std::string verb;
  std::string file;
  std::string parameters;
  int show = 0;
  std::intptr_t result = 0;
};
// Every shell_execute (and shell_open) of this process, oldest first.
std::vector<ShellExecuteRecord> shell_executed();
void clear_shell_executed();  // also forgets the items shown (below)

// The web addresses handed to the address handler so far in this process, oldest first.
std::vector<std::string> shell_opened_urls();

// The items shown in their folders (sh_open_folder_and_select_items), oldest first.
std::vector<std::string> shell_items_shown();

std::uint64_t work_station_locks();
// The user's answer at the elevation prompt of "runas": refused gives ERROR_ACCESS_DENIED.
void set_runas_refused(bool refused);

}  // namespace velmoth::platform::standin
