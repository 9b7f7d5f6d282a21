#include "day/gcal_loopback.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "day/gcal_google.hpp"

namespace velmoth::day {

// There is no Content-Length: closing the connection is what marks the end of the page for the
// browser.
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

// One receive of at most kMaxRequestBytes, given up after `timeout`: the read runs on the
// listener's own context for that long and is cancelled if it has not ended. An error or the
// time running out counts as nothing received.
std::string receive_once(asio::io_context& io, asio::ip::tcp::socket& socket,
                         std::chrono::milliseconds timeout) {
  std::string buffer(kMaxRequestBytes, '\0');
  std::size_t got = 0;
  socket.async_read_some(asio::buffer(buffer), [&got](const asio::error_code& ec, std::size_t n) {
    if (!ec) got = n;
  });
  // A context that has run out of work stays stopped, so without this the read of a second
  // connection would not run at all.
  io.restart();
  io.run_for(timeout);
  // Not stopped means the read is still pending. Its handler refers to `buffer` and `got`, so it
  // has to finish before this function returns.
  if (!io.stopped()) {
    asio::error_code ignored;
    socket.cancel(ignored);
    io.run();  // the cancelled read's handler
  }
  buffer.resize(got);
  return buffer;
}

}  // namespace

class LoopbackListener {
 public:
  // Must stay declared before the acceptor, which is built on it and has to be destroyed first.
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
};

// The header only declares LoopbackListener, so the delete has to stand here, where the type is
// complete.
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
    // Nobody is waiting yet. The deadline is tested here, between polls, so the wait can overrun
    // by about one poll.
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(std::string(kTimedOut));
      std::this_thread::sleep_for(kAcceptPoll);
      continue;
    }
    if (ec) return std::unexpected(ec.message());
    asio::error_code ignored;
    socket.non_blocking(false, ignored);
    const std::string text =
        to_valid_utf8(receive_once(listener->io, socket, std::chrono::milliseconds(5000)));
    const auto target = get_request_target(text);
    if (!target) {
      socket.close(ignored);
      continue;
    }
    // The page goes out before the target is judged, so the browser shows the same text for a
    // match, a mismatch and a cancelled sign-in.
    asio::write(socket, asio::buffer(kLoopbackPage.data(), kLoopbackPage.size()), ignored);
    auto result = read_redirect_target(*target, state);
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    listener->acceptor.close(ignored);
    return result;
  }
}

}  // namespace velmoth::day
