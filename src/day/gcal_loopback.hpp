// The one-shot HTTP server on 127.0.0.1 to which the browser comes back from Google's sign-in
// (a loopback redirect). Any local program can connect, so what it reads is bounded and read
// strictly: one receive of at most 8,192 bytes per connection with a 5-second receive time-out,
// and only the first "GET <target>" is answered (with a fixed page); the server then closes.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmoth::day {

// The page the browser is shown: 186 bytes, header and body.
extern const std::string_view kLoopbackPage;

class LoopbackListener;
struct LoopbackListenerFree {
  void operator()(LoopbackListener* l) const;
};
using LoopbackListenerPtr = std::unique_ptr<LoopbackListener, LoopbackListenerFree>;

// A TCP listener on 127.0.0.1 at a port the system chooses (backlog 128); the system's error
// text otherwise.
std::expected<LoopbackListenerPtr, std::string> bind_loopback();
// The listener's port; the system's error text when it cannot be read.
std::expected<std::uint16_t, std::string> loopback_port(const LoopbackListener& listener);

// The request target of a text that begins "GET " (the first word after it, words separated by
// white space), or none.
std::optional<std::string_view> get_request_target(std::string_view text);

// What a request target brings back: the "code" when its query carries `state` byte for byte
// ("Sign-in was cancelled." when it has no code), else "Sign-in did not match. Try again.".
// Names and values are form-decoded; a name given twice keeps its last value.
std::expected<std::string, std::string> read_redirect_target(std::string_view target, std::string_view state);

// Waits up to `timeout` for the browser: accepts connections (polled every 200 ms), closes any
// that sends no "GET <target>" (or nothing within 5 s) without an answer and goes on waiting
// for the same deadline, answers the first GET with kLoopbackPage and gives what its target
// brings back. "Sign-in timed out. Try again." when nobody came in time; the system's text for
// a failing accept. The listener is closed when it returns. Blocks the calling thread.
std::expected<std::string, std::string> gcal_loopback_server(LoopbackListenerPtr listener, std::string state,
                                                             std::chrono::milliseconds timeout);

}  // namespace velmoth::day
