// `desk view`: the running program's simulated screen as a web page a person can use. An HTTP
// server on 127.0.0.1 only, every address under a random token (32 bytes from libsodium,
// base64url) printed at start as http://127.0.0.1:PORT/TOKEN/; anything without the token, or
// with another one, is answered 403 with nothing else. Behind it the desk's control endpoint,
// which takes only peers of its own user.
//
//   GET  /TOKEN/            the page: the screen, and the person's pointer, wheel and keys
//   GET  /TOKEN/events      server-sent events: `frame` {seq, x, y, width, height} whenever the
//                           screen's picture differs from the last one sent (the first at
//                           once), `problem` {error} while the desk does not answer
//   GET  /TOKEN/frame.png   the last frame (PNG of the whole screen; x, y its top-left corner)
//   POST /TOKEN/input       one input (desk_view_input.hpp); answers the desk's answer
//
// Frames are taken only while a page listens: the view waits on the desk's picture
// generation (`picture_wait`), which also moves when a page of the program draws a new frame
// while the view watches, so an unchanged screen costs neither process anything. After a
// change it takes frames at most kFrameInterval apart and sends those that differ, until
// kQuietFrames in a row showed nothing new (pages draw a moment after the change that caused
// it). Input the page posts starts such a burst too.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace velmoth::desk_view {

inline constexpr auto kFrameInterval = std::chrono::milliseconds(100);
inline constexpr int kQuietFrames = 5;

struct ViewOptions {
  std::uint16_t port = 0;  // 0: a free port the system picks
  std::string socket;      // the desk's control endpoint
};

// Serves until SIGINT or SIGTERM; prints the address on standard output first. Answers the
// exit code: 0 after a signal, 2 when no desk answers at the start or the port cannot be had.
int run(const ViewOptions& options);

// The view's page (desk_view_page.cpp).
const std::string& page_html();

}  // namespace velmoth::desk_view
