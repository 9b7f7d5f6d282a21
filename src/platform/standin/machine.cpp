#include "platform/standin/machine.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "platform/standin/internal.hpp"

namespace velmoth::platform {
namespace standin {

// The percent sign is escaped as well, so two different names never give the same result: "a/b"
// becomes "a%2Fb" and "a%2Fb" becomes "a%252Fb".
std::string file_name_escape(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string errno_text(int err) { return std::strerror(err); }

// With the signal ignored, writing to a closed pipe or socket returns EPIPE instead of ending the
// process. The setting is process-wide.
void no_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

namespace {

// An absolute path that normalising leaves as it is: no empty, "." or ".." part, no slash at the end.
bool is_normal_absolute(std::string_view path) {
  if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string machine_folder_path() {
  if (auto v = raw_env("LARKSPAN_STANDIN"); v && !v->empty()) {
    if (is_normal_absolute(*v)) return *v;  // the common case, asked on every registry call
    std::error_code ec;
    auto abs = std::filesystem::absolute(*v, ec);
    // If the current folder cannot be resolved, the value is used as given.
    return ec ? *v : abs.lexically_normal().string();
  }
  // A relative XDG_STATE_HOME is passed over and the home folder decides.
  if (auto v = raw_env("XDG_STATE_HOME"); v && !v->empty() && (*v)[0] == '/') return *v + "/larkspan-standin";
  std::string home;
  if (auto v = raw_env("HOME"); v && !v->empty()) {
    home = *v;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    home = "/tmp";
  }
  return home + "/.local/state/larkspan-standin";
}

}  // namespace standin

std::string machine_folder() {
  std::string path = standin::machine_folder_path();
  std::error_code ec;
  std::filesystem::create_directories(path, ec);  // a failure shows at the first file use
  return path;
}

std::string run_folder() {
  std::string path = machine_folder() + "/run/" + std::to_string(getuid());
  std::error_code ec;
  // Creation follows the umask and leaves an existing folder's mode alone, so the mode is set
  // separately each time.
  std::filesystem::create_directories(path, ec);
  ::chmod(path.c_str(), 0700);
  return path;
}

}  // namespace velmoth::platform
