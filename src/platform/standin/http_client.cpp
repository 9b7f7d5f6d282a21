// The HTTP client on libcurl, with the machine folder's host map and certificate store.
#include "platform/http_client.hpp"

#include <curl/curl.h>

#include <charconv>
#include <map>
#include <memory>
#include <optional>

#include "platform/standin/http_control.hpp"
#include "platform/standin/machine.hpp"
#include "platform/standin/machine_file.hpp"

namespace velmoth::platform {

namespace {

// The bound applies to each control file on its own: one of exactly 1048576 bytes is used, one
// byte more makes read_control treat it as empty.
constexpr std::size_t kMaxControlBytes = 1u << 20;

std::string routes_path() { return machine_folder() + "/http-routes"; }
std::string trust_path() { return machine_folder() + "/http-trust.pem"; }
std::string local_only_path() { return machine_folder() + "/http-local-only"; }

// A failed read, a read that yields no content and a file over the bound all come back as empty
// text. Callers cannot tell these apart, and each takes empty text as "not set".
std::string read_control(const std::string& path) {
  auto read = standin::read_machine_file(path, kMaxControlBytes);
  if (!read || !*read || (*read)->size() > kMaxControlBytes) return {};
  return **read;
}

// Cuts the text at newlines and each line at its first blank, so "example.test 8443" maps
// example.test to 8443. A last line without a newline still counts, a line without a blank is
// skipped, and the later of two lines for one host wins. Keys stay as written, while http_send
// looks up the lower-case form from host_of.
std::map<std::string, std::uint16_t> read_routes() {
  std::map<std::string, std::uint16_t> routes;
  const std::string text = read_control(routes_path());
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    std::uint16_t port = 0;
    const char* first = line.data() + blank + 1;
    const char* last = line.data() + line.size();
    // A number too big for 16 bits, such as 70000, is reported as out of range and the line is
    // dropped. Port 0 is dropped too, since nothing can be reached on it.
    if (std::from_chars(first, last, port).ec == std::errc() && port != 0)
      routes[line.substr(0, blank)] = port;
  }
  return routes;
}

// The host of an http or https URL in small letters, or none.
std::optional<std::string> host_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  // Without flags libcurl does not guess a scheme, so "example.test/x" is refused here and
  // http_send reports it as an invalid URL.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* host = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr)
    return std::nullopt;
  std::string out(host);
  // curl_url_get hands over its own allocation, which must go back through curl_free; the text is
  // copied into `out` first.
  curl_free(host);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The state that http_send shares with on_header and on_body through libcurl's user pointer. It
// lives on http_send's stack and borrows the request, so both must outlast curl_easy_perform.
struct Transfer {
  CURL* curl = nullptr;
  const HttpRequest* request = nullptr;
  std::size_t max_body = 0;
  std::string body;
  // on_body sets this or status_only just before it stops the transfer, because libcurl's own
  // result would only say that writing failed.
  bool too_large = false;
  bool status_only = false;
  bool any_status = false;
  std::vector<std::pair<std::string, std::string>> headers;
};

// libcurl calls this with one header line at a time, status line included. "Content-Type:
// text/html\r\n" is stored as content-type and text/html; a repeated header keeps one entry for
// each occurrence, in order of arrival.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    t->headers.clear();  // a new answer (after a redirect or a 100 Continue)
    return bytes;
  }
  const std::size_t colon = line.find(':');
  // The blank line that ends the headers comes through here. It must still report its full byte
  // count, since a smaller one makes libcurl abort the transfer.
  if (colon == std::string_view::npos) return bytes;
  std::string name(line.substr(0, colon));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() &&
         (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  t->headers.emplace_back(std::move(name), std::string(value));
  return bytes;
}

// Takes the body piece by piece. Returning 0 for a piece that has bytes makes curl_easy_perform
// fail, which is how a transfer is cut short; the flag set beforehand tells http_send the reason.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (!t->any_status && (status < 200 || status > 299)) {
    t->status_only = true;  // the body of another status is not read
    return 0;
  }
  const std::size_t bytes = size * count;
  // Tested before the append, so `body` never grows past max_body: with a limit of 10 and 8 bytes
  // held, a piece of 2 is taken and a piece of 3 ends the transfer.
  if (t->body.size() + bytes > t->max_body) {
    t->too_large = true;
    return 0;
  }
  t->body.append(data, bytes);
  if (t->request->on_piece) {
    // Stays negative when the server gave no length, as with a chunked answer; on_piece then gets
    // nullopt. Its first argument is the size of this piece, not the running total.
    curl_off_t length = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t->request->on_piece(bytes,
                         length >= 0 ? std::optional(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
  return bytes;
}

void init_once() {
  // Initialising a local static runs once even with several threads, and the others wait for it,
  // so no caller goes on before curl_global_init has returned.
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

}  // namespace

// Copies the request only when its post flag and body must be removed; otherwise it goes to
// http_send as it is.
std::expected<HttpResponse, HttpError> http_get(const HttpRequest& request) {
  if (!request.post) return http_send(request);
  HttpRequest get = request;
  get.post = false;
  get.body.clear();
  return http_send(get);
}

std::expected<HttpResponse, HttpError> http_send(const HttpRequest& request) {
  init_once();
  const auto fail = [](std::string message) {
    return std::unexpected(HttpError{HttpErrorKind::Network, std::move(message)});
  };
  if (request.https_only && !request.url.starts_with("https://")) return fail("not an https URL");
  const auto host = host_of(request.url);
  if (!host) return fail("not a valid URL");
  // The content decides, not the file's existence: exactly "1" without a newline switches the mode
  // on, and "0" leaves it off.
  const bool local_only = read_control(local_only_path()) == "1";
  const auto routes = read_routes();
  if (local_only && !routes.contains(*host)) return fail("no route to " + *host + " on a local-only machine");

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return fail("no HTTP client");
  Transfer transfer;
  transfer.curl = curl.get();
  transfer.request = &request;
  transfer.max_body = request.max_body_bytes;
  transfer.any_status = request.body_of_any_status;
  CURL* c = curl.get();
  if (request.post) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The explicit size lets a body contain NUL bytes. libcurl keeps only the pointer given with
    // CURLOPT_POSTFIELDS, so request.body must stay unchanged until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
  }
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.https_only ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  // Appending returns the list's head, which is new for the first entry. Ownership is therefore
  // released to the call and taken back from its result, and the list must live until the transfer
  // is over.
  for (const auto& [name, value] : request.headers)
    headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  // Every mapped host (a redirect may lead to another) goes to its local port.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connect_to(nullptr, &curl_slist_free_all);
  for (const auto& [name, port] : routes)
    connect_to.reset(
        curl_slist_append(connect_to.release(), (name + "::127.0.0.1:" + std::to_string(port)).c_str()));
  if (connect_to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());

  std::string trusted = read_control(trust_path());
  // NOCOPY means libcurl reads the certificates straight from `trusted`, which must therefore stay
  // alive and unmodified until curl_easy_perform returns.
  curl_blob blob{trusted.data(), trusted.size(), CURL_BLOB_NOCOPY};
  if (!trusted.empty()) curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  // The blob takes the place of the CA file but not of the CA directory, so the directory is
  // cleared separately. With no certificates of its own, the machine has the default file cleared
  // as well.
  if (local_only) {
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    if (trusted.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
  }

  const CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Both flags are looked at before `code`, because a transfer stopped by on_body also ends with
  // an error code and would otherwise be reported as a network failure.
  if (transfer.too_large)
    return std::unexpected(
        HttpError{HttpErrorKind::TooLarge, "a body over " + std::to_string(transfer.max_body) + " bytes"});
  // An answer outside 200 to 299 is a response with its status and headers but no body, not an
  // error. The second half covers such an answer without a body, say an empty 404, for which
  // on_body never ran.
  if (transfer.status_only || (code == CURLE_OK && !transfer.any_status && (status < 200 || status > 299)))
    return HttpResponse{static_cast<int>(status), {}, std::move(transfer.headers)};
  if (code != CURLE_OK) return fail(curl_easy_strerror(code));
  return HttpResponse{static_cast<int>(status), std::move(transfer.body), std::move(transfer.headers)};
}

namespace standin {

// Rewrites the whole file from the map, so the lines come out sorted by host and lines that
// read_routes skipped are gone.
void route_host(std::string_view host, std::uint16_t port) {
  auto routes = read_routes();
  routes[std::string(host)] = port;
  std::string text;
  for (const auto& [name, p] : routes) text += name + " " + std::to_string(p) + "\n";
  (void)write_machine_file(routes_path(), text);
}

void trust_certificates(std::string_view pem) {
  std::string text = read_control(trust_path());
  // Keeps the END line of the last stored certificate and the BEGIN line of the new one from
  // running together.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += pem;
  (void)write_machine_file(trust_path(), text);
}

// Switching off writes "0" instead of removing the file, which works because http_send compares
// the content with "1".
void set_http_local_only(bool on) { (void)write_machine_file(local_only_path(), on ? "1" : "0"); }

}  // namespace standin

}  // namespace velmoth::platform
