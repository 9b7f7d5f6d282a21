// The program's one HTTP client for outside web services (calendars, weather, AI providers,
// GitHub, updates): GET requests, and the form POSTs of a sign-in, over TLS that trusts the
// system's certificate store.
//
// Each call makes its own connection and blocks the calling thread until the answer has been
// read whole, an error happened or `timeout` passed (counted from the start of the connection
// to the end of the body). Redirects are followed, at most 10, over http and https only, unless
// the request says not to. A body
// of a 2xx answer is read up to `max_body_bytes`: a longer one fails with TooLarge. The body of
// any other status is not read unless the request asks for it (`body_of_any_status`, read up to
// the same bound). No header of the program's own is sent.
//
// Stand-in: the certificate store is the machine folder's (standin/http_control.hpp), each host
// goes where the machine's host map points, and on a machine marked local-only an unmapped host
// has no connection. Elsewhere unmapped hosts and the host's CA bundle are used as they are.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmoth::platform {

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent as given
  std::chrono::milliseconds timeout{20'000};
  std::size_t max_body_bytes = 32u << 20;
  bool post = false;                // POST `body` (with the caller's Content-Type header) instead of GET
  std::string body;                 // POST only, sent as given
  bool body_of_any_status = false;  // read the body of every status, not only of 2xx
  bool follow_redirects = true;     // false: a 3xx answer is the answer
  bool https_only = false;          // true: any other URL fails as Network without a connection
  // Called on the calling thread for every piece of a 2xx body as it arrives, in order, with the
  // piece's length and the answer's Content-Length (none without a usable one).
  std::function<void(std::size_t piece, std::optional<std::uint64_t> content_length)> on_piece;
};

struct HttpResponse {
  int status = 0;
  std::string body;  // bytes as sent (empty for a status outside 200-299)
  // The header lines of the final answer as sent (names in small letters, values trimmed).
  std::vector<std::pair<std::string, std::string>> headers;
  // The first value of the header `name` (small letters), or none.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return v;
    return std::nullopt;
  }
};

enum class HttpErrorKind {
  Network,   // no client, no valid URL, no connection, a failed request or body read, the time-out
  TooLarge,  // a 2xx body longer than max_body_bytes
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Network;
  std::string message;  // for logs
};

// Sends the request as it says (GET, or POST with `post`).
std::expected<HttpResponse, HttpError> http_send(const HttpRequest& request);
// http_send as a GET, whatever `post` says.
std::expected<HttpResponse, HttpError> http_get(const HttpRequest& request);

}  // namespace velmoth::platform
