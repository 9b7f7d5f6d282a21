// The end-to-end rig's view into the running program's pages: a DevTools client over the
// browser's debugging port (the test-rig account opens 9222) that attaches to one page target
// and evaluates scripts in it, and a client script for that page which posts raw calls
// through the page bridge and takes back the answers to its own ids. No test framework in here.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace velmoth::e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline constexpr int kRigPort = 9222;
inline constexpr int kSettingsRigPort = 9223;  // the settings window's own browser (the short set)
inline constexpr auto kWait = 60s;             // how long anything may take before the test gives up on it

// ---- a DevTools client over the rig's port: one page target, one WebSocket ----

class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  Socket(Socket&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Socket& operator=(Socket&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  static Socket tcp(int port) {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s.fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Socket();
    return s;
  }
  static Socket unix_stream(const std::string& path) {
    Socket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(s.fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Socket();
    return s;
  }
  bool ok() const { return fd_ >= 0; }
  bool send_all(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void end_writing() { ::shutdown(fd_, SHUT_WR); }
  // Exactly n bytes, or nothing when the peer closes or the deadline passes.
  std::optional<std::string> read_exactly(std::size_t n, Clock::time_point deadline) {
    std::string out;
    while (out.size() < n) {
      auto piece = read_some(n - out.size(), deadline);
      if (!piece || piece->empty()) return std::nullopt;
      out += *piece;
    }
    return out;
  }
  // Whatever arrives next (empty at the end), or nothing past the deadline.
  std::optional<std::string> read_some(std::size_t max, Clock::time_point deadline) {
    pollfd p{fd_, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
    std::string buf(std::min<std::size_t>(max, 1 << 16), '\0');
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    return buf;
  }
  std::optional<std::string> read_to_end(Clock::time_point deadline) {
    std::string out;
    while (true) {
      auto piece = read_some(1 << 16, deadline);
      if (!piece) return std::nullopt;
      if (piece->empty()) return out;
      out += *piece;
    }
  }

 private:
  int fd_;
};

inline std::optional<std::string> http_get(const std::string& path, int port = kRigPort) {
  Socket s = Socket::tcp(port);
  if (!s.ok() || !s.send_all("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"))
    return std::nullopt;
  // The browser keeps the connection open: the body is as long as its header says.
  const auto deadline = Clock::now() + 10s;
  std::string text;
  std::size_t body = std::string::npos;
  while ((body = text.find("\r\n\r\n")) == std::string::npos) {
    auto piece = s.read_some(1 << 16, deadline);
    if (!piece || piece->empty()) return std::nullopt;
    text += *piece;
  }
  std::string lower = text.substr(0, body);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto length_at = lower.find("content-length:");
  if (length_at == std::string::npos) return std::nullopt;
  const std::size_t length = std::stoul(lower.substr(length_at + 15));
  text.erase(0, body + 4);
  if (text.size() < length) {
    auto rest = s.read_exactly(length - text.size(), deadline);
    if (!rest) return std::nullopt;
    text += *rest;
  }
  return text;
}

class DevTools {
 public:
  explicit DevTools(int port = kRigPort) : port_(port) {}

  // Attaches to the page target at `url` once the browser lists it, leaving out the targets
  // `besides` (ids, as target_id answers them): pages of one address in several windows.
  bool attach(const std::string& url, const std::vector<std::string>& besides = {}) {
    std::string ws;
    const auto deadline = Clock::now() + kWait;
    while (ws.empty() && Clock::now() < deadline) {
      if (auto list = http_get("/json/list", port_)) {
        auto targets = parse_json(*list);
        if (targets && targets->is_array())
          for (const auto& t : *targets)
            if (t.value("type", "") == "page" && t.value("url", "") == url &&
                std::ranges::find(besides, t.value("id", "")) == besides.end()) {
              ws = t.value("webSocketDebuggerUrl", "");
              target_id_ = t.value("id", "");
            }
      }
      if (ws.empty()) std::this_thread::sleep_for(100ms);  // polling the browser's list, not ordering
    }
    if (ws.empty()) return false;
    return connect(ws);
  }

  // Attaches to the target whose WebSocket address (webSocketDebuggerUrl) is `ws`; false when
  // it is gone.
  bool connect(const std::string& ws) {
    const std::string path = ws.substr(ws.find('/', std::string("ws://").size()));
    socket_ = Socket::tcp(port_);
    if (!socket_.ok() ||
        !socket_.send_all("GET " + path +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"))
      return false;
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      auto c = socket_.read_exactly(1, Clock::now() + 10s);
      if (!c) return false;
      head += *c;
    }
    return head.starts_with("HTTP/1.1 101");
  }

  // The attached page's target id; a page keeps it across reloads.
  const std::string& target_id() const { return target_id_; }

  // Evaluates a script in the page (awaiting a promise it gives) and answers its value, or
  // nothing when no answer comes (the program or its browser went away).
  std::optional<Json> evaluate(const std::string& expression) {
    auto result = command("Runtime.evaluate",
                          {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}});
    if (!result || result->contains("exceptionDetails")) return std::nullopt;
    return (*result)["result"].value("value", Json());
  }

  // Sends one DevTools command to the page and answers its result, or nothing when it failed
  // or no answer came.
  std::optional<Json> command(const std::string& method, const Json& params) {
    const int id = ++next_;
    const Json request = {{"id", id}, {"method", method}, {"params", params}};
    if (!send_frame(dump_json(request))) return std::nullopt;
    const auto deadline = Clock::now() + kWait;
    while (true) {
      auto message = read_message(deadline);
      if (!message) return std::nullopt;
      auto parsed = parse_json(*message);
      if (!parsed || !parsed->is_object() || parsed->value("id", 0) != id) continue;
      if (!parsed->contains("result")) return std::nullopt;
      return (*parsed)["result"];
    }
  }

 private:
  bool send_frame(const std::string& payload) {
    std::string frame(1, static_cast<char>(0x81));  // final text frame
    const std::size_t n = payload.size();
    if (n < 126) {
      frame += static_cast<char>(0x80 | n);
    } else if (n < 65536) {
      frame += static_cast<char>(0x80 | 126);
      for (int shift : {8, 0}) frame += static_cast<char>((n >> shift) & 0xFF);
    } else {
      frame += static_cast<char>(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xFF);
    }
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(mask, 4);
    for (std::size_t i = 0; i < n; ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return socket_.send_all(frame);
  }

  std::optional<std::string> read_message(Clock::time_point deadline) {
    std::string message;
    while (true) {
      auto head = socket_.read_exactly(2, deadline);
      if (!head) return std::nullopt;
      const bool fin = (*head)[0] & 0x80;
      const int opcode = (*head)[0] & 0x0F;
      std::uint64_t n = static_cast<unsigned char>((*head)[1]) & 0x7F;
      if (n >= 126) {
        auto ext = socket_.read_exactly(n == 126 ? 2 : 8, deadline);
        if (!ext) return std::nullopt;
        n = 0;
        for (char c : *ext) n = (n << 8) | static_cast<unsigned char>(c);
      }
      auto payload = socket_.read_exactly(static_cast<std::size_t>(n), deadline);
      if (!payload && n > 0) return std::nullopt;
      if (opcode == 0x8) return std::nullopt;  // closed
      if (opcode == 0x1 || opcode == 0x0) message += payload.value_or("");
      if (fin && (opcode == 0x1 || opcode == 0x0)) return message;
    }
  }

  int port_;
  Socket socket_;
  std::string target_id_;
  int next_ = 0;
};

// A client in the page beside its own bridge: it posts raw texts through the binding and
// takes back the answers to its own ids (from 1e9); a call still unanswered after 20 s
// settles as "no answer", so a lost reply fails the test instead of hanging it.
inline constexpr const char* kPageClient = R"JS(
(() => {
  if (window.__rig) return true;
  const bridge = window.__velmoth;
  const pending = new Map();
  const theirs = bridge.reply;
  bridge.reply = function (id, ok, payload) {
    const p = pending.get(id);
    if (!p) return theirs.call(bridge, id, ok, payload);
    pending.delete(id);
    p({ ok, payload });
  };
  let next = 1e9;
  window.__rig = {
    post(make) {
      const id = ++next;
      return new Promise((resolve) => {
        pending.set(id, resolve);
        setTimeout(() => { if (pending.delete(id)) resolve({ ok: null, payload: 'no answer' }); }, 20000);
        window.__velmothPost(make(id));
      });
    },
  };
  return true;
})()
)JS";

// Beside a page's own bridge: every event the native side sends out, in order, with the page's
// clock (`window.__rigEvents`). See `events` and `mark`. The host sends a page only the events
// of the names it said it listens for; the recorder asks for every event instead (answered
// before it reports itself in place) and keeps the page's own later says to itself.
inline constexpr const char* kEventRecorder = R"JS(
(() => {
  if (window.__rigEvents) return true;
  const bridge = window.__velmoth;
  const theirs = bridge.event;
  window.__rigEvents = [];
  bridge.event = function (name, payload, target) {
    window.__rigEvents.push({ name, payload: payload === undefined ? null : payload, target, at: Date.now() });
    return theirs.call(bridge, name, payload, target);
  };
  const post = window.__velmothPost;
  window.__velmothPost = function (text) {
    let said = null;
    try {
      said = text.includes('"__listening"') ? JSON.parse(text) : null;
    } catch {}
    if (said?.cmd !== "__listening") return post.call(window, text);
    setTimeout(() => bridge.reply(said.id, true, null), 0);
  };
  const id = 2e9;
  const replies = bridge.reply;
  return new Promise((resolve) => {
    bridge.reply = function (n, ok, payload) {
      if (n === id) return resolve(ok === true);
      return replies.call(bridge, n, ok, payload);
    };
    post.call(window, JSON.stringify({ id, cmd: "__listening", args: { names: null } }));
  });
})()
)JS";

}  // namespace velmoth::e2e
