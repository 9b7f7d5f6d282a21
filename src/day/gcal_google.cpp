/*
 * Makes the PKCE values and carries out the HTTP calls to Google's token endpoint and Calendar
 * API. Both the code exchange and each token refresh go through exchange_auth_code, which posts a
 * form and leaves the judging of the reply to read_token_reply. authorized_get_text builds on
 * that: it renews the caller's GcalTokens in place when needed, and authorized_get adds the JSON
 * parsing. Callers must therefore keep using the same token object between calls, and not share it
 * between threads without a lock.
 */
#include "day/gcal_google.hpp"

#include <sodium.h>

#include <chrono>
#include <limits>

#include "base/text.hpp"

#ifndef LARKSPAN_GOOGLE_CLIENT_ID
#define LARKSPAN_GOOGLE_CLIENT_ID ""
#endif
#ifndef LARKSPAN_GOOGLE_CLIENT_SECRET
#define LARKSPAN_GOOGLE_CLIENT_SECRET ""
#endif

namespace velmoth::day {

namespace {

// 64 * 1,024 = 65,536 bytes. read_token_reply holds the text to an equal limit of its own, so the
// two should change together.
constexpr std::size_t kMaxTokenReplyBytes = 64u << 10;
constexpr std::chrono::seconds kGoogleTimeout{20};

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::optional<GoogleClient> built_in_google_client() {
  const std::string_view id = LARKSPAN_GOOGLE_CLIENT_ID;
  // The id alone decides whether there is a client; the secret is passed on unchecked.
  if (id.empty()) return std::nullopt;
  return GoogleClient{std::string(id), LARKSPAN_GOOGLE_CLIENT_SECRET};
}

GcalEndpoints gcal_endpoints() {
  return {"https://accounts.google.com/o/oauth2/v2/auth", "https://oauth2.googleapis.com/token",
          "https://www.googleapis.com/calendar/v3", "https://oauth2.googleapis.com/revoke"};
}

platform::HttpRequest google_http_client(std::string url) {
  platform::HttpRequest request;
  request.url = std::move(url);
  request.timeout = kGoogleTimeout;
  return request;
}

std::string base64url(std::string_view bytes) {
  // The length from libsodium counts a closing NUL: 32 bytes need 44 places for 43 characters. The
  // resize below cuts that NUL off again.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::expected<std::string, std::string> pkce_verifier(std::size_t count) {
  // sodium_init returns 1 when it has run before, so only a negative result is a failure and
  // repeated calls are fine.
  if (sodium_init() < 0) return std::unexpected(std::string("The random source could not be started."));
  std::string bytes(count, '\0');
  randombytes_buf(bytes.data(), bytes.size());
  std::string out = base64url(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return out;
}

std::string pkce_challenge(std::string_view verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  // The hash covers the verifier's base64url characters, not the random bytes behind them, because
  // Google hashes the text it receives in code_verifier.
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::expected<GcalTokens, TokenError> exchange_auth_code(
    const std::string& token_endpoint, const std::vector<std::pair<std::string, std::string>>& form) {
  auto request = google_http_client(token_endpoint);
  request.post = true;
  request.body = form_encode(form);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  // A refused token arrives with an error status, and read_token_reply needs that reply's body to
  // find "invalid_grant" in it.
  request.body_of_any_status = true;
  request.max_body_bytes = kMaxTokenReplyBytes;
  const auto answer = platform::http_send(request);
  sodium_memzero(request.body.data(), request.body.size());
  if (!answer) return std::unexpected(TokenError{TokenError::Kind::Network, 0});
  return read_token_reply(answer->status, answer->body, unix_now());
}

std::expected<Json, GetFailure> authorized_get(const std::string& url, GcalTokens& tokens,
                                               const GcalEndpoints& endpoints, const GoogleClient& client,
                                               std::size_t max_bytes) {
  auto text = authorized_get_text(url, tokens, endpoints, client, max_bytes);
  if (!text) return std::unexpected(text.error());
  auto value = parse_json(*text, JsonLimits{max_bytes, static_cast<std::size_t>(-1)});
  if (!value) return std::unexpected(GetFailure{false, 0});
  return std::move(*value);
}

std::expected<std::string, GetFailure> authorized_get_text(const std::string& url, GcalTokens& tokens,
                                                           const GcalEndpoints& endpoints,
                                                           const GoogleClient& client,
                                                           std::size_t max_bytes) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Runs on both passes. A token fresh from sign-in skips it; after a 401 the access token is
    // gone, so the second pass must refresh before it asks again.
    if (!tokens.access || tokens.expiry <= unix_now()) {
      if (!tokens.refresh) return std::unexpected(GetFailure{});
      auto fresh = exchange_auth_code(endpoints.token, {{"grant_type", "refresh_token"},
                                                        {"refresh_token", *tokens.refresh},
                                                        {"client_id", client.id},
                                                        {"client_secret", client.secret}});
      if (!fresh) {
        if (fresh.error().kind == TokenError::Kind::InvalidGrant) {
          // Google no longer accepts this refresh token, so both tokens go, and a later call with
          // the same object fails without a request. Other refresh failures leave the refresh
          // token for another try.
          tokens.refresh.reset();
          tokens.access.reset();
          return std::unexpected(GetFailure{true, 0});
        }
        return std::unexpected(GetFailure{false, fresh.error().status});
      }
      tokens.access = fresh->access;
      tokens.expiry = fresh->expiry;
    }
    auto request = google_http_client(url);
    request.headers = {{"Authorization", "Bearer " + *tokens.access}};
    request.max_body_bytes = max_bytes;
    auto answer = platform::http_get(request);
    if (!answer) return std::unexpected(GetFailure{});
    if (answer->status == 401) {
      // A 401 can mean that the token ended before its expiry time, so one renewal is worth
      // trying. A second 401 is reported, which bounds a call to two GETs.
      if (attempt == 0) {
        tokens.access.reset();
        continue;
      }
      return std::unexpected(GetFailure{false, 401});
    }
    if (answer->status != 200) return std::unexpected(GetFailure{false, answer->status});
    return std::move(answer->body);
  }
  return std::unexpected(GetFailure{});
}

}  // namespace velmoth::day
