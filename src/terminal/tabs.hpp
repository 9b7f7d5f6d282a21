// The tab list of the terminal page: for each session, the agent found in its shell's process
// tree (at most 4 levels below the shell), the agent's and the shell's folders, and the state
// and activity the agent-session monitor lists for the agent's folder. Never fails: what cannot
// be read is null, a broken session table gives [].
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace velmoth {

// A current-directory text in the tab list's form: trailing "\" removed, a drive root keeps
// its "\", an empty result is none.
std::optional<std::string> tab_folder_form(std::string_view folder);

Json term_tabs();

}  // namespace velmoth
