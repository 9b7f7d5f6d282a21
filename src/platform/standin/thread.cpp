#include "platform/thread.hpp"

#include <pthread.h>

#include "platform/process.hpp"

namespace velmoth::platform {

void set_os_thread_name(const std::string& name) {
  // Linux refuses names past 15 bytes; keep the head, the full name lives in our registry.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::optional<std::int64_t> process_creation_ms() { return process_creation_ms(current_pid()); }

}  // namespace velmoth::platform
