// The signed-in user's display name, as GetUserNameExW(NameDisplay) gives it into a buffer of
// a fixed number of UTF-16 units.
//
// Stand-in: the simulated session's user display name when its scenario names one, else the
// full-name field of the account's entry in the user database (the part before the first
// comma); a test's own name wins over both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velmoth::platform {

// The display name, or nothing when the call fails, the name is empty or it does not fit in
// `capacity` units with its terminating NUL.
std::optional<std::u16string> user_display_name_ex(std::size_t capacity);

// ---- Test control ----------------------------------------------------------------------

// What the next calls answer (UTF-8; nothing = the call fails), instead of the account's entry.
void set_user_display_name_for_tests(std::optional<std::string> name);
void clear_user_display_name_for_tests();
// How many times the name was asked for.
std::uint64_t user_display_name_queries();

}  // namespace velmoth::platform
