#include "platform/standin/host_process.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace velmoth::platform::standin {
namespace {

std::string proc_path(std::uint32_t pid, const char* entry) { return "/proc/" + std::to_string(pid) + entry; }

// The whole of a /proc file, or none. Read with read(2), not a stream: a process that ends
// while it is read makes the read fail with ESRCH, which a file stream reports by throwing.
std::optional<std::string> read_proc_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      ::close(fd);
      if (n < 0) return std::nullopt;
      return text;
    }
  }
}

std::int64_t ms_of(const timespec& t) { return std::int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000; }

}  // namespace

std::optional<HostProcessStat> read_host_stat(std::uint32_t pid) {
  const auto read = read_proc_file(proc_path(pid, "/stat"));
  if (!read) return std::nullopt;
  const std::string& text = *read;
  // The command name may hold blanks and parentheses: it runs to the last ')'.
  const auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  HostProcessStat st;
  st.comm = text.substr(open + 1, close - open - 1);
  std::istringstream fields(text.substr(close + 1));
  std::string f;
  for (int i = 3; i <= 22 && (fields >> f); ++i) {
    if (i == 3) st.state = f.empty() ? '?' : f[0];
    if (i == 4) st.ppid = static_cast<std::uint32_t>(std::strtoul(f.c_str(), nullptr, 10));
    if (i == 9) st.flags = static_cast<unsigned>(std::strtoul(f.c_str(), nullptr, 10));
    if (i == 14) st.utime_ticks = std::strtoull(f.c_str(), nullptr, 10);
    if (i == 15) st.stime_ticks = std::strtoull(f.c_str(), nullptr, 10);
    if (i == 22) st.start_ticks = std::strtoull(f.c_str(), nullptr, 10);
  }
  return st;
}

bool is_kernel_thread(std::uint32_t pid, const HostProcessStat& stat) {
  constexpr unsigned kPfKthread = 0x00200000;
  return pid == 2 || stat.ppid == 2 || (stat.flags & kPfKthread);
}

bool has_ended(const HostProcessStat& stat) { return stat.state == 'Z' || stat.state == 'X'; }

std::optional<std::int64_t> host_creation_ms(const HostProcessStat& stat) {
  const long ticks = ::sysconf(_SC_CLK_TCK);
  // The instant of the boot, taken once: every reading of one process's creation time in this
  // process gives the same value, as GetProcessTimes does (readings a moment apart would differ
  // by the time between the two clock reads).
  static const std::optional<std::int64_t> booted_ms = []() -> std::optional<std::int64_t> {
    timespec boot{}, real{};
    if (::clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || ::clock_gettime(CLOCK_REALTIME, &real) != 0)
      return std::nullopt;
    return ms_of(real) - ms_of(boot);
  }();
  if (ticks <= 0 || !booted_ms) return std::nullopt;
  const auto started =
      static_cast<std::int64_t>(stat.start_ticks * 1000ULL / static_cast<unsigned long long>(ticks));
  return *booted_ms + started;
}

std::optional<std::string> host_executable(std::uint32_t pid) {
  char buf[4096];
  const ssize_t n = ::readlink(proc_path(pid, "/exe").c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof buf) return std::nullopt;
  std::string path(buf, static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::optional<unsigned> host_owner_uid(std::uint32_t pid) {
  struct stat st {};
  if (::stat(proc_path(pid, "").c_str(), &st) != 0) return std::nullopt;
  return st.st_uid;
}

}  // namespace velmoth::platform::standin
