// Single instance on the stand-in: a lock file held with flock marks the running instance (a
// dead owner releases it), and a Unix stream socket beside it takes the hand-overs. Both live
// in the user's run folder (mode 0700); a peer of another user id is refused.
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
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
  // A peer's socket is non-blocking on the instance's side; the answers are a line each and
  // fit its buffer.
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

// What one peer may send, how long it may take, and how many peers wait at once (past that,
// the one that came first is dropped to make room).
constexpr std::size_t kMessageLimit = 1 << 20;
constexpr auto kPeerDeadline = std::chrono::seconds(3);
constexpr std::size_t kMaxPeers = 16;
// How long a second start waits for the instance's answer, and for an instance to take its
// arguments or be gone (one starting up, one ending).
constexpr int kAnswerWaitMs = 10000;
constexpr auto kClaimWait = std::chrono::seconds(15);
// How long an instance that dropped a peer unanswered may take to release its claim.
constexpr auto kReleaseWait = std::chrono::milliseconds(2000);

// The arguments and working folder of a hand-over message, each read as its type.
std::expected<std::pair<std::vector<std::string>, std::string>, std::string> read_hand_over(
    const std::string& text) {
  auto message = parse_json(text, {.max_bytes = kMessageLimit, .max_members = 16});
  if (!message) return std::unexpected(message.error());
  if (!message->is_object()) return std::unexpected(std::string("not an object"));
  std::vector<std::string> args;
  if (auto a = message->find("args"); a != message->end()) {
    if (!a->is_array()) return std::unexpected(std::string("args is not a list"));
    for (const auto& arg : *a) {
      if (!arg.is_string()) return std::unexpected(std::string("an argument is not a text"));
      args.push_back(arg.get<std::string>());
    }
  }
  std::string cwd;
  if (auto c = message->find("cwd"); c != message->end()) {
    if (!c->is_string()) return std::unexpected(std::string("cwd is not a text"));
    cwd = c->get<std::string>();
  }
  return std::pair{std::move(args), std::move(cwd)};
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
    for (auto& peer : peers_) ::close(peer.fd);
    ::unlink(path_.c_str());
    ::close(listen_fd_);
    if (stop_[0] >= 0) ::close(stop_[0]);
    if (stop_[1] >= 0) ::close(stop_[1]);
    ::close(lock_fd_);  // releases the instance
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Peer {
    int fd;
    std::string text;
    Clock::time_point deadline;
  };

  // One thread serves every peer: it waits on all of them at once and reads whatever arrives,
  // so a peer that sends nothing costs a slot until its deadline, never anyone's turn.
  void serve() {
    std::vector<pollfd> polled;
    while (true) {
      polled.assign({{listen_fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}});
      for (const auto& peer : peers_) polled.push_back({peer.fd, POLLIN, 0});
      int timeout = -1;
      if (!peers_.empty()) {
        auto first = std::min_element(peers_.begin(), peers_.end(),
                                      [](auto& a, auto& b) { return a.deadline < b.deadline; });
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(first->deadline - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
      }
      int r = ::poll(polled.data(), polled.size(), timeout);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (stop_[0] >= 0 && (polled[1].revents & POLLIN))) return;
      // Peers first (their slots match polled[2..]), then newcomers.
      const auto now = Clock::now();
      std::vector<Peer> kept;
      for (std::size_t i = 0; i < peers_.size(); ++i) {
        Peer& peer = peers_[i];
        bool done = false;
        if (polled[i + 2].revents != 0) done = take(peer);
        if (!done && now >= peer.deadline) done = true;  // silent or slow: dropped unanswered
        if (done)
          ::close(peer.fd);
        else
          kept.push_back(std::move(peer));
      }
      peers_ = std::move(kept);
      if (polled[0].revents & POLLIN) accept_peer();
    }
  }

  void accept_peer() {
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      ::close(client);
      return;
    }
    if (peers_.size() >= kMaxPeers) {
      ::close(peers_.front().fd);
      peers_.erase(peers_.begin());
    }
    peers_.push_back({client, {}, Clock::now() + kPeerDeadline});
  }

  // Reads what the peer has sent; true once the peer is finished with (answered or dropped).
  bool take(Peer& peer) {
    char buf[4096];
    while (true) {
      ssize_t n = ::recv(peer.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
      if (n == 0) break;  // the whole message is in
      peer.text.append(buf, static_cast<std::size_t>(n));
      if (peer.text.size() > kMessageLimit) {
        write_all(peer.fd,
                  "refused: the message is longer than " + std::to_string(kMessageLimit) + " bytes\n");
        return true;
      }
    }
    auto message = read_hand_over(peer.text);
    if (!message) {
      write_all(peer.fd, "refused: " + message.error() + "\n");
      return true;
    }
    write_all(peer.fd, "ok\n");
    if (handler_) handler_(std::move(message->first), std::move(message->second));
    return true;
  }

  int lock_fd_;
  int listen_fd_;
  std::string path_;
  SecondLaunchHandler handler_;
  int stop_[2] = {-1, -1};
  std::vector<Peer> peers_;  // only the serving thread touches them while it runs
  std::thread thread_;
};

constexpr std::string_view kNotListening = "the running instance does not take hand-overs";
constexpr std::string_view kNoAnswer = "the running instance did not answer the hand-over";

// True once no process holds the instance's lock, waiting at most `wait`.
bool released_within(const std::string& id, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (single_instance_exists(id)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// One try at handing the message over. The instance's answer, or why there was none: nobody
// listens (an owner not listening yet, or one ending) or the peer was dropped unanswered (the
// instance ending, or too many peers at once); either is worth another try.
std::expected<InstanceResult, std::string> try_hand_over(const sockaddr_un& addr, const std::string& text) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::unexpected(std::string(kNotListening));
  }
  bool sent = write_all(fd, text);
  ::shutdown(fd, SHUT_WR);
  auto answer = sent ? read_all(fd, 4096, kAnswerWaitMs) : std::nullopt;
  ::close(fd);
  if (!answer || answer->empty()) return std::unexpected(std::string(kNoAnswer));
  if (answer->starts_with("ok")) return InstanceResult{InstanceClaim::HandedOver, nullptr, {}};
  std::string reason = "the running instance " + answer->substr(0, answer->find('\n'));
  if (!answer->starts_with("refused"))
    reason = "the running instance answered the hand-over with something else";
  return InstanceResult{InstanceClaim::NotTaken, nullptr, std::move(reason)};
}

// Takes the instance's lock and opens its hand-over point: the owner, or nothing while another
// process holds the lock.
std::expected<std::optional<InstanceResult>, std::string> try_claim(const std::string& id,
                                                                    SecondLaunchHandler& on_second_launch) {
  const std::string lock = lock_path(id);
  int lock_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return std::unexpected("instance lock: " + std::string(std::strerror(errno)));
  while (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(lock_fd);
    if (err != EWOULDBLOCK) return std::unexpected("instance lock: " + std::string(std::strerror(err)));
    return std::nullopt;
  }
  const std::string path = socket_path(id);
  sockaddr_un addr{};
  if (!fill_address(path, addr)) {
    ::close(lock_fd);
    return std::unexpected("run folder path too long for the instance socket");
  }
  ::unlink(path.c_str());  // left by an owner that died; we hold the lock now
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, static_cast<int>(kMaxPeers)) != 0) {
    std::string err = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::close(lock_fd);
    return std::unexpected("instance socket: " + err);
  }
  ::chmod(path.c_str(), 0600);
  return InstanceResult{InstanceClaim::Owner,
                        std::make_unique<SocketOwner>(lock_fd, fd, path, std::move(on_second_launch)),
                        {}};
}

// The instance is claimed (when `may_own`) or handed the arguments, whichever the moment
// allows: an instance that ends meanwhile releases its lock, and the next round sees it gone.
std::expected<InstanceResult, std::string> claim_or_hand_over(const std::string& id,
                                                              const std::vector<std::string>& args,
                                                              const std::string& working_folder,
                                                              SecondLaunchHandler on_second_launch,
                                                              bool may_own) {
  sockaddr_un addr{};
  if (!fill_address(socket_path(id), addr)) return std::unexpected("run folder path too long");
  const std::string text = dump_json(Json{{"args", args}, {"cwd", working_folder}});
  const auto deadline = std::chrono::steady_clock::now() + kClaimWait;
  while (true) {
    if (may_own) {
      auto claimed = try_claim(id, on_second_launch);
      if (!claimed) return std::unexpected(std::move(claimed.error()));
      if (*claimed) return std::move(**claimed);
    } else if (!single_instance_exists(id)) {
      return InstanceResult{InstanceClaim::NoInstance, nullptr, {}};
    }
    auto handed = try_hand_over(addr, text);
    if (handed) return std::move(*handed);
    // An instance that drops a peer unanswered is ending when its claim goes a moment later;
    // one that keeps its claim does not answer.
    if (handed.error() == kNoAnswer && !released_within(id, kReleaseWait))
      return InstanceResult{InstanceClaim::NotTaken, nullptr, std::move(handed.error())};
    if (std::chrono::steady_clock::now() > deadline)
      return InstanceResult{InstanceClaim::NotTaken, nullptr, std::move(handed.error())};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

std::expected<InstanceResult, std::string> claim_single_instance(const std::string& id,
                                                                 const std::vector<std::string>& args,
                                                                 const std::string& working_folder,
                                                                 SecondLaunchHandler on_second_launch) {
  return claim_or_hand_over(id, args, working_folder, std::move(on_second_launch), true);
}

std::expected<InstanceResult, std::string> hand_over_to_instance(const std::string& id,
                                                                 const std::vector<std::string>& args,
                                                                 const std::string& working_folder) {
  return claim_or_hand_over(id, args, working_folder, nullptr, false);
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
