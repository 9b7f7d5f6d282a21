/*
 * Blocks until a process ends or a timeout runs out. wait_for_process first asks
 * wait_for_simulated, whose empty answer means the id is not one of the desk's, and then polls a
 * pidfd of the host process. Both fix a deadline once at the start, so repeated rounds do not
 * stretch the timeout, and no timeout means no limit.
 */
#include "platform/process_wait.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/standin/host_process.hpp"
#include "platform/standin/processes_view_control.hpp"

namespace velmoth::platform {
namespace {

// Another user's process cannot be opened for waiting unless we are the administrator.
bool may_wait_on(std::uint32_t pid) {
  if (geteuid() == 0) return true;
  // An owner that cannot be read does not bar the wait; the pidfd already held will tell of the
  // end.
  const auto owner = standin::host_owner_uid(pid);
  return !owner || *owner == geteuid();
}

// A program of the desk runs while the desk lists it (it ends with its last window); none
// when the number is not one of the desk's.
std::optional<ProcessWait> wait_for_simulated(ProcessId pid, std::optional<std::uint32_t> timeout_ms) {
  const auto source = standin::simulated_processes_source();
  if (!source) return std::nullopt;
  auto find = [&]() -> std::optional<standin::SimulatedProcess> {
    for (auto& p : source())
      if (p.pid == pid) return p;
    return std::nullopt;
  };
  const auto first = find();
  if (!first) return std::nullopt;
  if (first->other_user) return ProcessWait::AccessDenied;
  const auto deadline =
      timeout_ms ? std::optional(std::chrono::steady_clock::now() + std::chrono::milliseconds(*timeout_ms))
                 : std::nullopt;
  for (;;) {
    // The list is asked anew every 2 ms. The end is tested before the deadline, so a process gone
    // by then counts as ended.
    if (!find()) return ProcessWait::Ended;
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return ProcessWait::TimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

ProcessWait wait_for_process(ProcessId pid, std::optional<std::uint32_t> timeout_ms) {
  if (pid == 0 || pid > 0x3FFFFFFF) return ProcessWait::NoSuchProcess;
  if (auto simulated = wait_for_simulated(pid, timeout_ms)) return *simulated;
  // Opened before the owner is checked: the descriptor stays with this process even if its number
  // is reused later.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));
  if (fd < 0) return errno == ESRCH ? ProcessWait::NoSuchProcess : ProcessWait::Failed;
  if (!may_wait_on(pid)) {
    ::close(fd);
    return ProcessWait::AccessDenied;
  }
  const auto deadline =
      timeout_ms ? std::optional(std::chrono::steady_clock::now() + std::chrono::milliseconds(*timeout_ms))
                 : std::nullopt;
  ProcessWait result = ProcessWait::Failed;
  for (;;) {
    int wait_ms = -1;
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      // A deadline already passed gives 0, so poll looks once and returns at once.
      wait_ms = left.count() < 0 ? 0 : static_cast<int>(left.count());
    }
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, wait_ms);
    if (n > 0) {
      result = ProcessWait::Ended;
      break;
    }
    if (n == 0) {
      result = ProcessWait::TimedOut;
      break;
    }
    // An interrupted poll goes round again with the time left worked out anew.
    if (errno != EINTR) {
      result = ProcessWait::Failed;
      break;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace velmoth::platform
