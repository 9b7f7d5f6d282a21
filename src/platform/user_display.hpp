// The signed-in user's display name, as GetUserNameExW(NameDisplay) gives it into a buffer of
// a fixed number of UTF-16 units.
//
// Stand-in: the simulated session's user display name when its scenario names one, else the
// full-name field of the account's entry in the user database (the part before the first
// comma); a test's own name wins over both (standin/user_display_control.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace velmoth::platform {

// The display name, or nothing when the call fails, the name is empty or it does not fit in
// `capacity` units with its terminating NUL.
std::optional<std::u16string> user_display_name_ex(std::size_t capacity);

}  // namespace velmoth::platform
