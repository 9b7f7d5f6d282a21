#include "day/gcal_loopback.hpp"

#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <sys/time.h>
#endif

#include "base/text.hpp"
#include "day/gcal_google.hpp"

namespace velmoth::day {

const std::string_view kLoopbackPage =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Connection: close\r\n"
    "\r\n"
    "<!doctype html><title>Larkspan</title><p style=\"font:16px system-ui;margin:40px\">You can close this "
    "tab.</p>";

namespace {

constexpr std::chrono::milliseconds kAcceptPoll{200};
constexpr std::size_t kMaxRequestBytes = 8192;
constexpr std::string_view kTimedOut = "Sign-in timed out. Try again.";

// SO_RCVTIMEO in the form the system takes it.
void set_receive_timeout(asio::ip::tcp::socket& socket, std::chrono::milliseconds timeout) {
#ifdef _WIN32
  const DWORD ms = static_cast<DWORD>(timeout.count());
  (void)setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
                   sizeof ms);
#else
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
  (void)setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
#endif
}

// One receive straight from the socket, so that the receive time-out holds (asio's own receive
// would wait on past it); an error counts as nothing received.
std::string receive_once(asio::ip::tcp::socket& socket) {
  std::string buffer(kMaxRequestBytes, '\0');
  const auto got = ::recv(socket.native_handle(), buffer.data(), static_cast<int>(buffer.size()), 0);
  buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return buffer;
}

}  // namespace

class LoopbackListener {
 public:
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
};

void LoopbackListenerFree::operator()(LoopbackListener* l) const { delete l; }

std::expected<LoopbackListenerPtr, std::string> bind_loopback() {
  LoopbackListenerPtr listener(new LoopbackListener);
  asio::error_code ec;
  const asio::ip::tcp::endpoint at(asio::ip::address_v4::loopback(), 0);
  listener->acceptor.open(at.protocol(), ec);
  if (!ec) listener->acceptor.bind(at, ec);
  if (!ec) listener->acceptor.listen(128, ec);
  if (ec) return std::unexpected(ec.message());
  return listener;
}

std::expected<std::uint16_t, std::string> loopback_port(const LoopbackListener& listener) {
  asio::error_code ec;
  const auto at = listener.acceptor.local_endpoint(ec);
  if (ec) return std::unexpected(ec.message());
  return at.port();
}

std::expected<std::string, std::string> gcal_loopback_server(LoopbackListenerPtr listener, std::string state,
                                                             std::chrono::milliseconds timeout) {
  asio::error_code ec;
  listener->acceptor.non_blocking(true, ec);
  if (ec) return std::unexpected(ec.message());
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    asio::ip::tcp::socket socket(listener->io);
    listener->acceptor.accept(socket, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(std::string(kTimedOut));
      std::this_thread::sleep_for(kAcceptPoll);
      continue;
    }
    if (ec) return std::unexpected(ec.message());
    asio::error_code ignored;
    socket.non_blocking(false, ignored);
    set_receive_timeout(socket, std::chrono::milliseconds(5000));
    const std::string text = to_valid_utf8(receive_once(socket));
    const auto target = get_request_target(text);
    if (!target) {
      socket.close(ignored);
      continue;
    }
    asio::write(socket, asio::buffer(kLoopbackPage.data(), kLoopbackPage.size()), ignored);
    auto result = read_redirect_target(*target, state);
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    listener->acceptor.close(ignored);
    return result;
  }
}

}  // namespace velmoth::day
