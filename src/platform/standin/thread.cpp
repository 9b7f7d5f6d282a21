#include "platform/thread.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/threads.hpp"

namespace velmoth::platform {

void set_os_thread_name(const std::string& name) {
  // Linux refuses names past 15 bytes; keep the head, the full name lives in our registry.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void install_thread_naming() { set_os_thread_namer(&set_os_thread_name); }

bool begin_background_mode() {
  // On Linux a thread's nice value is its own: PRIO_PROCESS with the thread id.
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19) == 0;
}

}  // namespace velmoth::platform
