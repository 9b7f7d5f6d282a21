// Test control of the stand-in's named pipes.
#pragma once

#include <string>
#include <string_view>

namespace velmoth::platform::standin {

// The host path of the socket that serves a pipe name for this user.
std::string pipe_socket_path(std::string_view name);

}  // namespace velmoth::platform::standin
