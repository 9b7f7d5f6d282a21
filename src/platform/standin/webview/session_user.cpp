// The session's account on the stand-in: the host account of the process's real user id, or
// the simulated session's account when the machine folder names one in "session-user".
#include "platform/session_user.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "platform/standin/internal.hpp"
#include "platform/standin/machine.hpp"

namespace velmoth::platform {
namespace {
constexpr std::size_t kMaxSessionUserBytes = 4096;
}  // namespace

std::optional<std::string> session_user_name() {
  // The machine folder's own file: never followed as a link nor waited on as a pipe, and bounded.
  if (auto simulated =
          standin::read_host_file(machine_folder() + "/session-user", kMaxSessionUserBytes, false);
      simulated && simulated->size() <= kMaxSessionUserBytes) {
    std::string name = simulated->substr(0, simulated->find('\n'));
    while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
    if (!name.empty()) return name;
  }
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  return std::string(found->pw_name);
}

bool running_as_administrator() { return geteuid() == 0; }

}  // namespace velmoth::platform
