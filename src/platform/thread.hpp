// Threads as the OS names them.
#pragma once

#include <string>

namespace velmoth::platform {

// Gives the calling thread its OS-visible name (truncated by the OS where it must be).
void set_os_thread_name(const std::string& name);

// Makes set_os_thread_name base's hook for naming threads (base/threads.hpp). The process
// calls it at start, before it starts any thread; calling it again changes nothing.
void install_thread_naming();

// SetThreadPriority(current thread, THREAD_MODE_BACKGROUND_BEGIN): the calling thread's work
// yields to the user's. Stand-in: the thread's nice value goes to 19. False when refused.
bool begin_background_mode();

}  // namespace velmoth::platform
