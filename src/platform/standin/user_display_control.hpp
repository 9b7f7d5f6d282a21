// The simulated session's user display name, set by the desk from its scenario.
#pragma once

#include <optional>
#include <string>

namespace velmoth::platform::standin {

// What GetUserNameExW(NameDisplay) answers instead of the account's entry (UTF-8); nothing
// goes back to the account's entry. A test's own name still wins over it.
void set_scenario_user_display_name(std::optional<std::string> name);

}  // namespace velmoth::platform::standin
