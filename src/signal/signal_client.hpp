// The client end of the signal channel, for the program's own command-line modes and the
// browser host: one request to the running instance, sent only after the pipe's server is
// proven to be this executable running as this user (a squatter on the name never gets a
// byte), and its one reply read within a wait. All of it happens on the calling thread: nothing
// is left running when a call returns, so the process may end right after it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "base/json.hpp"

namespace velmoth {

enum class SendFailure {
  NotRunning,  // no instance of this program serves the pipe (nobody serves it, or someone else)
  NoAnswer,    // the pipe stayed busy, the request was not sent whole, or no usable reply came
};

// Sends `request` as one frame and gives its reply (a JSON value), all within `wait_seconds`:
// while every instance of the pipe is busy it waits for one and tries again.
std::expected<Json, SendFailure> signal_client_send(const Json& request, std::uint32_t wait_seconds);
// signal_client_send with a wait of 5 seconds (the browser host's requests).
std::expected<Json, SendFailure> signal_forward(const Json& request);
// "<process id>-<milliseconds since 1970>".
std::string new_ask_id();

}  // namespace velmoth
