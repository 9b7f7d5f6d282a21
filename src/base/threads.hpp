// Thread names. The kernel keeps only 15 bytes of a thread's name, so the full name
// ("velmoth-claude-usage") is kept here for logs and crash lines.
//
// The OS is told the name through a hook the platform installs at process start
// (platform::install_thread_naming, before the program starts any thread); a thread named
// before that, or in a process that never installs it, keeps its name here only.
#pragma once

#include <string>

namespace velmoth {

// Gives the calling thread its OS-visible name (the OS may truncate it).
using OsThreadNamer = void (*)(const std::string& name);

// Installs the OS naming for threads named from now on; nullptr removes it. Safe from any
// thread.
void set_os_thread_namer(OsThreadNamer namer);

// Names the calling thread: the full name in our registry, and through the installed hook
// in the OS.
void set_current_thread_name(const std::string& name);

// The full name given to the calling thread, or "unnamed".
std::string current_thread_name();

}  // namespace velmoth
