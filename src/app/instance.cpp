/*
 * Reduces the platform's wait outcomes to yes or no, with a process that does not exist counting
 * as ended.
 */
#include "app/instance.hpp"

#include "platform/process_wait.hpp"

namespace velmoth {

bool wait_process_exit(std::uint32_t pid, std::optional<std::uint32_t> timeout_ms) {
  switch (platform::wait_for_process(pid, timeout_ms)) {
    case platform::ProcessWait::Ended:
    case platform::ProcessWait::NoSuchProcess: return true;
    default: return false;
  }
}

}  // namespace velmoth
