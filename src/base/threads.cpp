/*
 * Keeps each thread's full name in thread-local storage and passes it to an optional hook.
 */
#include "base/threads.hpp"

#include <atomic>

namespace velmoth {
namespace {
thread_local std::string t_name;
std::atomic<OsThreadNamer> g_os_namer{nullptr};
}  // namespace

void set_os_thread_namer(OsThreadNamer namer) { g_os_namer.store(namer); }

void set_current_thread_name(const std::string& name) {
  t_name = name;
  // Loaded once, so a concurrent removal cannot null the pointer between test and call.
  if (const OsThreadNamer namer = g_os_namer.load()) namer(name);
}

std::string current_thread_name() { return t_name.empty() ? std::string("unnamed") : t_name; }

}  // namespace velmoth
