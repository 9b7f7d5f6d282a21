// Thread names. The kernel keeps only 15 bytes of a thread's name, so the full name
// ("velmoth-claude-usage") is kept here for logs and crash lines.
#pragma once

#include <string>

namespace velmoth {

// Names the calling thread: the full name in our registry, the truncated one in the OS.
void set_current_thread_name(const std::string& name);

// The full name given to the calling thread, or "unnamed".
std::string current_thread_name();

}  // namespace velmoth
