// Threads as the OS names them.
#pragma once

#include <string>

namespace velmoth::platform {

// Gives the calling thread its OS-visible name (truncated by the OS where it must be).
void set_os_thread_name(const std::string& name);

// Makes set_os_thread_name base's hook for naming threads (base/threads.hpp). The process
// calls it at start, before it starts any thread; calling it again changes nothing.
void install_thread_naming();

}  // namespace velmoth::platform
