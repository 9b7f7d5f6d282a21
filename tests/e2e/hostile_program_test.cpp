// The running program against hostile input, in one run: page calls sent through its own
// browser (attached over the test rig's debugging port) with wrong-typed fields, nesting
// 30,000 deep, lone surrogates, damaged base64, a 10 MB log line and patches that are not
// objects; files in its data folder that are folders or nested too deep; peers on its
// single-instance socket that stay silent or nest 100,000 deep; a second start whose argument
// is not UTF-8. Every call is answered, the program stays up through all of it, and a normal
// `velmoth quit` ends it with exit code 0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/app_config.hpp"
#include "base/json.hpp"
#include "platform/process.hpp"
#include "platform/standin/machine.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using test::read_host;
using test::write_host;
using testing::HasSubstr;
using Clock = std::chrono::steady_clock;

constexpr int kRigPort = 9222;
constexpr auto kWait = 60s;  // how long anything may take before the test gives up on it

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

std::optional<std::string> http_get(const std::string& path) {
  Socket s = Socket::tcp(kRigPort);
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
  // Attaches to the page target at `url` once the browser lists it.
  bool attach(const std::string& url) {
    std::string ws;
    const auto deadline = Clock::now() + kWait;
    while (ws.empty() && Clock::now() < deadline) {
      if (auto list = http_get("/json/list")) {
        auto targets = parse_json(*list);
        if (targets && targets->is_array())
          for (const auto& t : *targets)
            if (t.value("type", "") == "page" && t.value("url", "") == url)
              ws = t.value("webSocketDebuggerUrl", "");
      }
      if (ws.empty()) std::this_thread::sleep_for(100ms);  // polling the browser's list, not ordering
    }
    if (ws.empty()) return false;
    const std::string path = ws.substr(ws.find('/', std::string("ws://").size()));
    socket_ = Socket::tcp(kRigPort);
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

  // Evaluates a script in the page (awaiting a promise it gives) and answers its value, or
  // nothing when no answer comes (the program or its browser went away).
  std::optional<Json> evaluate(const std::string& expression) {
    const int id = ++next_;
    const Json request = {
        {"id", id},
        {"method", "Runtime.evaluate"},
        {"params", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}}};
    if (!send_frame(dump_json(request))) return std::nullopt;
    const auto deadline = Clock::now() + kWait;
    while (true) {
      auto message = read_message(deadline);
      if (!message) return std::nullopt;
      auto parsed = parse_json(*message);
      if (!parsed || !parsed->is_object() || parsed->value("id", 0) != id) continue;
      const Json& result = (*parsed)["result"];
      if (result.contains("exceptionDetails")) return std::nullopt;
      return result["result"].value("value", Json());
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

  Socket socket_;
  int next_ = 0;
};

// A client in the page beside its own bridge: it posts raw texts through the binding and
// takes back the answers to its own ids (from 1e9); a call still unanswered after 20 s
// settles as "no answer", so a lost reply fails the test instead of hanging it.
constexpr const char* kPageClient = R"JS(
(() => {
  if (window.__hostile) return true;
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
  window.__hostile = {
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

class HostileProgramTest : public test::StandinTest {
 public:
  void SetUp() override {
    // The simulated session runs under the test-rig account, so the browser opens port 9222.
    write_host(machine.host("machine/session-user"), "WDAGUtilityAccount\n");
    platform::set_env("VELMOTH_RIG_CDP", "1");
    platform::set_env("VELMOTH_TEST_COMMANDS", "1");
    platform::unset_env("LARKSPAN_HEADFUL");
    write_host(machine.velmoth(".migrated"), "");  // an earlier run: bars, not the first run's setup
    auto started = platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE)});
    ASSERT_TRUE(started) << started.error();
    program = std::move(*started);
    ASSERT_TRUE(page.attach("https://velmoth.localhost/index.html")) << "the bar's page never came up";
    const auto deadline = Clock::now() + kWait;
    while (page.evaluate("document.readyState === 'complete' && !!window.__velmoth") != Json(true)) {
      ASSERT_LT(Clock::now(), deadline) << "the bar's page never loaded";
      std::this_thread::sleep_for(100ms);  // polling the page's state, not ordering
    }
    ASSERT_EQ(page.evaluate(kPageClient), Json(true));
  }
  void TearDown() override {
    if (program.is_alive()) {
      (void)second_start({"quit"});
      if (program.wait(30s) != platform::WaitResult::Exited) program.terminate();
    }
    platform::unset_env("VELMOTH_RIG_CDP");
    platform::unset_env("VELMOTH_TEST_COMMANDS");
  }

  // ---- for the probes ----
 public:
  // The answer to a call whose text the page script `make` (given the id) builds.
  Json call(const std::string& make) {
    auto answer = page.evaluate("window.__hostile.post(" + make + ")");
    return answer.value_or(Json("the page did not answer (the program went away?)"));
  }
  static Json refused(const std::string& error) { return {{"ok", false}, {"payload", error}}; }
  static Json answered(const Json& value) { return {{"ok", true}, {"payload", value}}; }

  // A second start of the program with these arguments; its exit code.
  std::optional<std::uint32_t> second_start(std::vector<std::string> args) {
    auto p =
        platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE), .args = std::move(args)});
    if (!p || p->wait(kWait) != platform::WaitResult::Exited) return std::nullopt;
    return p->exit_code();
  }
  std::string socket_path() const {
    return platform::run_folder() + "/" + std::string(kBundleIdentifier) + ".sock";
  }
  std::string log() const { return read_host(machine.velmoth("velmoth.log")); }
  // A file of the program's data folder (host path).
  std::string data(const std::string& name) const { return machine.velmoth(name); }

  // The program is up and still answers calls.
  void expect_still_up() {
    EXPECT_TRUE(program.is_alive());
    EXPECT_EQ(call("(id) => JSON.stringify({id, cmd: 'test_echo', args: {still: 'here'}})"),
              answered({{"still", "here"}}));
  }

  platform::Process program;
  DevTools page;
  std::vector<Socket> silent_peers;  // held until the program ends
};

// ---- the probes: each one fault found by probing the running program ----

std::string wrong_type(const char* key, const char* cmd) {
  return std::string("invalid args `") + key + "` for command `" + cmd +
         "`: invalid type: integer `5`, expected a string";
}

void wrong_typed_fields(HostileProgramTest& t) {
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: '__window', args: {op: 5}})"),
            t.refused(wrong_type("op", "__window")));
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: '__window', args: {op: 'is_visible', label: 5}})"),
            t.refused(wrong_type("label", "__window")));
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: 'test_emit', args: {event: 5}})"),
            t.refused(wrong_type("event", "test_emit")));
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: '__window', args: {op: 'is_visible'}})"),
            t.answered(true));
}

void call_nested_30000_deep(HostileProgramTest& t) {
  EXPECT_EQ(t.call("(id) => `{\"id\":${id},\"cmd\":\"test_echo\",\"args\":` + '['.repeat(30000) + "
                   "']'.repeat(30000) + '}'"),
            t.refused("invalid call: nesting deeper than 512 levels"));
}

void lone_surrogate(HostileProgramTest& t) {
  // U+FFFD, as the string would hold in its Windows (UTF-16 to UTF-8) form.
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: 'test_echo', args: {s: 'a\\ud800b'}})"),
            t.answered({{"s",
                         "a\xEF\xBF\xBD"
                         "b"}}));
}

void damaged_base64(HostileProgramTest& t) {
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: 'rec_chunk', bytes: '**'})"),
            t.refused("invalid call: `bytes` is not base64"));
}

void ten_megabyte_log_line(HostileProgramTest& t) {
  const std::string before = t.log();
  ASSERT_THAT(before, HasSubstr("start: bar windows built"));
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: 'log', args: {msg: 'x'.repeat(10 * 1024 * 1024)}})"),
            t.answered(nullptr));
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: 'log', args: {msg: 'hostile: after the long line'}})"),
            t.answered(nullptr));
  const std::string after = t.log();
  EXPECT_TRUE(after.starts_with(before)) << "earlier lines are kept";
  EXPECT_THAT(after, HasSubstr("x [... cut]\n"));
  EXPECT_THAT(after, HasSubstr("hostile: after the long line\n"));
  EXPECT_LT(after.size(), before.size() + 20'000);
}

void patches_that_are_not_objects(HostileProgramTest& t) {
  EXPECT_EQ(
      t.call("(id) => JSON.stringify({id, cmd: 'save_config', args: {cfg: 5}})"),
      t.refused("invalid args `cfg` for command `save_config`: invalid type: integer `5`, expected a map"));
  EXPECT_EQ(
      t.call("(id) => JSON.stringify({id, cmd: 'set_prefs', args: {prefs: [1]}})"),
      t.refused("invalid args `prefs` for command `set_prefs`: invalid type: sequence, expected a map"));
}

const Json kGoodLayout = {{"items", Json::array({1, 2})}};

void config_is_a_folder(HostileProgramTest& t) {
  write_host(t.data("config.good.json"), dump_json(kGoodLayout));
  write_host(t.data("config.json/inside.txt"), "kept");
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: 'load_config', args: {}})"), t.answered(kGoodLayout));
  EXPECT_THAT(read_host(t.data("notice.json")), HasSubstr("Your layout file was a folder."));
}

void config_nested_30000_deep(HostileProgramTest& t) {
  write_host(t.data("config.good.json"), dump_json(kGoodLayout));
  write_host(t.data("config.json"), "{\"a\":" + std::string(30'000, '[') + std::string(30'000, ']') + "}");
  EXPECT_EQ(t.call("(id) => JSON.stringify({id, cmd: 'load_config', args: {}})"), t.answered(kGoodLayout));
}

void silent_peers(HostileProgramTest& t) {
  for (int i = 0; i < 3; ++i) {
    t.silent_peers.push_back(Socket::unix_stream(t.socket_path()));
    ASSERT_TRUE(t.silent_peers.back().ok());
  }
  EXPECT_EQ(t.second_start({"--settings"}), 0u) << "the hand-over waited on the silent peers";
  EXPECT_THAT(t.log(), HasSubstr("start: a second start asked for the settings window"));
}

void peer_nested_100000_deep(HostileProgramTest& t) {
  Socket deep = Socket::unix_stream(t.socket_path());
  ASSERT_TRUE(deep.ok());
  ASSERT_TRUE(deep.send_all("{\"args\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}"));
  deep.end_writing();
  EXPECT_EQ(deep.read_to_end(Clock::now() + kWait), "refused: nesting deeper than 512 levels\n");
}

void argument_not_utf8(HostileProgramTest& t) {
  EXPECT_EQ(t.second_start({"\xff"}), 0u) << "not handed over";
}

struct Probe {
  const char* name;
  void (*run)(HostileProgramTest&);
};

const Probe kProbes[] = {
    {"WrongTypedFields", wrong_typed_fields},
    {"CallNested30000Deep", call_nested_30000_deep},
    {"LoneSurrogate", lone_surrogate},
    {"DamagedBase64", damaged_base64},
    {"TenMegabyteLogLine", ten_megabyte_log_line},
    {"PatchesThatAreNotObjects", patches_that_are_not_objects},
    {"ConfigIsAFolder", config_is_a_folder},
    {"ConfigNested30000Deep", config_nested_30000_deep},
    {"SilentPeers", silent_peers},
    {"PeerNested100000Deep", peer_nested_100000_deep},
    {"ArgumentNotUtf8", argument_not_utf8},
};

void PrintTo(const Probe& probe, std::ostream* out) { *out << probe.name; }

class HostileProbe : public HostileProgramTest, public testing::WithParamInterface<Probe> {};

TEST_P(HostileProbe, IsAnsweredAndLeavesTheProgramUp) {
  GetParam().run(*this);
  expect_still_up();
}

INSTANTIATE_TEST_SUITE_P(Each, HostileProbe, testing::ValuesIn(kProbes),
                         [](const testing::TestParamInfo<Probe>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(HostileProgramTest, StaysUpThroughEveryProbeInOneRunThenQuitsNormally) {
  for (const auto& probe : kProbes) {
    SCOPED_TRACE(probe.name);
    probe.run(*this);
  }
  expect_still_up();
  // The silent peers are still connected.
  EXPECT_EQ(second_start({"quit"}), 0u);
  ASSERT_EQ(program.wait(kWait), platform::WaitResult::Exited);
  EXPECT_EQ(program.exit_code(), 0u);
}

}  // namespace
}  // namespace velmoth
