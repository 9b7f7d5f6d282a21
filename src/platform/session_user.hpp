// The signed-in session's account, as Windows' GetUserNameW reports it: the account the
// process really runs under, never a value taken from the environment.
#pragma once

#include <optional>
#include <string>

namespace velmoth::platform {

// The account name of the session, or nothing when it cannot be read.
std::optional<std::string> session_user_name();

// True when the process runs with the rights of the system's administrator account (root on
// the stand-in); the browser's own sandbox cannot work there.
bool running_as_administrator();

}  // namespace velmoth::platform
