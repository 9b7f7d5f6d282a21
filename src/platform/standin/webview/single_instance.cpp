// Single instance on the stand-in: a lock file held with flock marks the running instance (a
// dead owner releases it), and a Unix stream socket beside it takes the hand-overs. Both live
// in the user's run folder (mode 0700); a peer of another user id is refused.
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/json.hpp"
#include "base/panic.hpp"
#include "platform/standin/machine.hpp"

namespace velmoth::platform {
namespace {

std::string lock_path(const std::string& id) { return run_folder() + "/" + id + ".lock"; }
std::string socket_path(const std::string& id) { return run_folder() + "/" + id + ".sock"; }

bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the peer stops writing, at most `limit` bytes, waiting at most `timeout_ms` for
// each piece.
std::optional<std::string> read_all(int fd, std::size_t limit, int timeout_ms) {
  std::string out;
  char buf[4096];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) return std::nullopt;
  }
}

class SocketOwner final : public InstanceOwner {
 public:
  SocketOwner(int lock_fd, int listen_fd, std::string path, SecondLaunchHandler handler)
      : lock_fd_(lock_fd), listen_fd_(listen_fd), path_(std::move(path)), handler_(std::move(handler)) {
    if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    auto thread = spawn_thread("velmoth-instance", [this] { serve(); });
    if (thread) thread_ = std::move(*thread);
  }
  ~SocketOwner() override {
    if (stop_[1] >= 0) {
      char c = 0;
      [[maybe_unused]] auto n = ::write(stop_[1], &c, 1);
    }
    if (thread_.joinable()) thread_.join();
    ::unlink(path_.c_str());
    ::close(listen_fd_);
    if (stop_[0] >= 0) ::close(stop_[0]);
    if (stop_[1] >= 0) ::close(stop_[1]);
    ::close(lock_fd_);  // releases the instance
  }

 private:
  void serve() {
    while (true) {
      pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      int r = ::poll(p, stop_[0] >= 0 ? 2 : 1, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (p[1].revents & POLLIN)) return;
      int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      handle(client);
      ::close(client);
    }
  }

  void handle(int client) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) return;
    auto text = read_all(client, 1 << 20, 5000);
    if (!text) return;
    auto message = parse_json(*text);
    if (!message || !message->is_object()) return;
    std::vector<std::string> args;
    std::string cwd;
    try {
      for (const auto& a : message->value("args", Json::array())) args.push_back(a.get<std::string>());
      cwd = message->value("cwd", std::string());
    } catch (const std::exception&) {
      return;
    }
    write_all(client, "ok\n");
    if (handler_) handler_(std::move(args), std::move(cwd));
  }

  int lock_fd_;
  int listen_fd_;
  std::string path_;
  SecondLaunchHandler handler_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

std::expected<void, std::string> hand_over(const std::string& id, const std::vector<std::string>& args,
                                           const std::string& working_folder) {
  sockaddr_un addr{};
  if (!fill_address(socket_path(id), addr)) return std::unexpected("run folder path too long");
  Json message = {{"args", args}, {"cwd", working_folder}};
  const std::string text = dump_json(message);
  // The owner may be between taking its lock and listening: try for a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (true) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      bool sent = write_all(fd, text);
      ::shutdown(fd, SHUT_WR);
      auto answer = sent ? read_all(fd, 64, 10000) : std::nullopt;
      ::close(fd);
      if (answer && answer->starts_with("ok")) return {};
      return std::unexpected("the running instance did not take the hand-over");
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() > deadline) return std::unexpected("the running instance does not answer");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

std::expected<InstanceResult, std::string> claim_single_instance(const std::string& id,
                                                                 const std::vector<std::string>& args,
                                                                 const std::string& working_folder,
                                                                 SecondLaunchHandler on_second_launch) {
  const std::string lock = lock_path(id);
  int lock_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return std::unexpected("instance lock: " + std::string(std::strerror(errno)));
  while (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    ::close(lock_fd);
    if (errno != EWOULDBLOCK) return std::unexpected("instance lock: " + std::string(std::strerror(errno)));
    auto handed = hand_over(id, args, working_folder);
    if (!handed) return std::unexpected(handed.error());
    return InstanceResult{InstanceClaim::HandedOver, nullptr};
  }
  const std::string path = socket_path(id);
  sockaddr_un addr{};
  if (!fill_address(path, addr)) {
    ::close(lock_fd);
    return std::unexpected("run folder path too long for the instance socket");
  }
  ::unlink(path.c_str());  // left by an owner that died; we hold the lock now
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    std::string err = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::close(lock_fd);
    return std::unexpected("instance socket: " + err);
  }
  ::chmod(path.c_str(), 0600);
  return InstanceResult{InstanceClaim::Owner,
                        std::make_unique<SocketOwner>(lock_fd, fd, path, std::move(on_second_launch))};
}

bool single_instance_exists(const std::string& id) {
  int fd = ::open(lock_path(id).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

std::string current_working_folder() {
  char buf[4096];
  if (::getcwd(buf, sizeof buf)) return buf;
  return {};
}

}  // namespace velmoth::platform
