#include "platform/job_object.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velmoth::platform {

std::expected<JobObject, std::string> JobObject::create() { return JobObject(); }

bool JobObject::assign(Process& process) {
  const auto pid = static_cast<pid_t>(process.pid());
  if (pid <= 0 || !process.is_alive()) return false;
  // Only a group leader brings its group: a process sharing our group cannot join alone.
  if (::getpgid(pid) != pid) return false;
  if (std::find(groups_.begin(), groups_.end(), process.pid()) == groups_.end())
    groups_.push_back(process.pid());
  return true;
}

bool JobObject::terminate(std::uint32_t) {
  bool ended = false;
  for (ProcessId group : groups_)
    if (::kill(-static_cast<pid_t>(group), SIGKILL) == 0) ended = true;
  return ended;
}

}  // namespace velmoth::platform
