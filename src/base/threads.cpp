#include "base/threads.hpp"

#include "platform/thread.hpp"

namespace velmoth {
namespace {
thread_local std::string t_name;
}

void set_current_thread_name(const std::string& name) {
  t_name = name;
  platform::set_os_thread_name(name);
}

std::string current_thread_name() { return t_name.empty() ? std::string("unnamed") : t_name; }

}  // namespace velmoth
