#include "platform/job_object.hpp"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/standin/host_process.hpp"
#include "platform/standin/internal.hpp"

namespace velmoth::platform {
namespace {

std::mutex g_kills_mutex;
std::deque<std::pair<std::uint32_t, std::uint32_t>> g_kills;  // pid, code; newest last

// The processes of a session, from the sixth field of /proc/<pid>/stat.
std::vector<pid_t> session_members(pid_t sid) {
  std::vector<pid_t> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    if (::getsid(static_cast<pid_t>(pid)) == sid) out.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(dir);
  return out;
}

}  // namespace

void standin::note_job_kill(std::uint32_t pid, std::uint32_t code) {
  std::lock_guard lock(g_kills_mutex);
  std::erase_if(g_kills, [pid](const auto& k) { return k.first == pid; });
  g_kills.emplace_back(pid, code);
  if (g_kills.size() > 4096) g_kills.pop_front();
}

std::optional<std::uint32_t> standin::job_kill_code(std::uint32_t pid) {
  std::lock_guard lock(g_kills_mutex);
  for (const auto& [p, code] : g_kills)
    if (p == pid) return code;
  return std::nullopt;
}

std::expected<JobObject, std::string> JobObject::create() { return JobObject(); }

JobObject::JobObject(JobObject&& other) noexcept
    : groups_(std::move(other.groups_)),
      sessions_(std::move(other.sessions_)),
      limits_(std::exchange(other.limits_, 0)) {}

JobObject& JobObject::operator=(JobObject&& other) noexcept {
  if (this != &other) {
    if (limits_ & kJOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) terminate(0);
    groups_ = std::move(other.groups_);
    sessions_ = std::move(other.sessions_);
    limits_ = std::exchange(other.limits_, 0);
  }
  return *this;
}

JobObject::~JobObject() {
  if (limits_ & kJOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) terminate(0);
}

bool JobObject::set_limit_flags(std::uint32_t flags) {
  limits_ = flags;
  return true;
}

bool JobObject::assign(Process& process) {
  const auto pid = static_cast<pid_t>(process.pid());
  if (pid <= 0 || !process.is_alive()) return false;
  const ProcessId id = process.pid();
  if (::getsid(pid) == pid) {
    if (std::ranges::find(sessions_, id) == sessions_.end()) sessions_.push_back(id);
    return true;
  }
  // Only a group leader brings its group: a process sharing our group cannot join alone.
  if (::getpgid(pid) != pid) return false;
  if (std::ranges::find(groups_, id) == groups_.end()) groups_.push_back(id);
  return true;
}

bool JobObject::terminate(std::uint32_t exit_code) {
  bool ended = false;
  for (ProcessId group : groups_)
    if (::kill(-static_cast<pid_t>(group), SIGKILL) == 0) ended = true;
  // A session's processes may start others while the walk runs: walk again until no process of
  // it is left that has not ended (a zombie has; it waits for its parent). A killed process may
  // take a moment to end: the walk then waits a millisecond, for at most five seconds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (ProcessId session : sessions_) {
    std::vector<pid_t> killed;
    for (;;) {
      bool left = false, fresh = false;
      for (pid_t pid : session_members(static_cast<pid_t>(session))) {
        const auto stat = standin::read_host_stat(static_cast<std::uint32_t>(pid));
        if (!stat || standin::has_ended(*stat)) continue;
        left = true;
        if (std::ranges::find(killed, pid) != killed.end()) continue;
        standin::note_job_kill(static_cast<std::uint32_t>(pid), exit_code);
        if (::kill(pid, SIGKILL) == 0) {
          ended = fresh = true;
          killed.push_back(pid);
        }
      }
      if (!left || std::chrono::steady_clock::now() > until) break;
      if (!fresh) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return ended;
}

}  // namespace velmoth::platform
