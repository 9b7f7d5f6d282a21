// Control of the stand-in's user display name: the simulated session's, set by the desk from
// its scenario, and a test's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmoth::platform::standin {

// What GetUserNameExW(NameDisplay) answers instead of the account's entry (UTF-8); nothing
// goes back to the account's entry. A test's own name still wins over it.
void set_scenario_user_display_name(std::optional<std::string> name);

// What the next calls answer (UTF-8; nothing = the call fails), instead of the scenario's or
// the account's name.
void set_user_display_name_for_tests(std::optional<std::string> name);
void clear_user_display_name_for_tests();
// How many times the name was asked for.
std::uint64_t user_display_name_queries();

}  // namespace velmoth::platform::standin
