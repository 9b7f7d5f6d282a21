#include "platform/thread.hpp"

#include <pthread.h>

#include "base/threads.hpp"

namespace velmoth::platform {

void set_os_thread_name(const std::string& name) {
  // Linux refuses names past 15 bytes; keep the head, the full name lives in our registry.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void install_thread_naming() { set_os_thread_namer(&set_os_thread_name); }

}  // namespace velmoth::platform
