// own_loopback COMMAND [ARG...]: runs COMMAND in a network namespace of its own, with only its own
// loopback, up. A test whose program opens the rig's fixed debugging ports (9222, 9223) runs
// under this, so any number of them can listen at once without meeting each other or a browser
// of the host. COMMAND and every process it starts share the namespace, so they reach each
// other as on one machine (TCP on 127.0.0.1 and abstract unix sockets alike); files, pipes and
// path sockets are the host's as before.
//
// The user stays who it was: a root caller with the right to make network namespaces makes one
// directly; anyone else gets a user namespace around it that maps their own uid and gid to
// themselves, and loses the namespace's capabilities again at the exec (the browser refuses to
// run as root with its sandbox on, so becoming root inside would change what is tested).
//
// Exits 125 when the namespace cannot be made (the machine or container does not allow it),
// saying why on stderr; otherwise it becomes COMMAND. `own_loopback true` is the probe.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kCannot = 125;

int cannot(const char* what) {
  std::fprintf(stderr, "own_loopback: %s: %s\n", what, std::strerror(errno));
  return kCannot;
}

bool write_file(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// A user namespace mapping only the caller's own ids, with a network namespace inside it.
bool enter_as_self() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  // An unprivileged map of the group needs setgroups(2) switched off first.
  return write_file("/proc/self/setgroups", "deny") &&
         write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
         write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

bool loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (ok) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: own_loopback COMMAND [ARG...]\n");
    return 2;
  }
  if (::unshare(CLONE_NEWNET) != 0) {
    if (errno != EPERM) return cannot("a network namespace");
    if (!enter_as_self()) return cannot("a user and network namespace");
  }
  if (!loopback_up()) return cannot("bringing lo up");
  ::execvp(argv[1], argv + 1);
  std::fprintf(stderr, "own_loopback: %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
