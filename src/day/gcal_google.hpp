// The Google side of the calendar: the program's OAuth client (a build setting), the Google
// addresses, the requests to Google's token and Calendar endpoints and the strict readers of
// their replies. Every request is made on its own client with a 20-second time-out and a bounded
// body; no token or secret is ever logged. Functions here keep no state and run on any thread
// (the requests block the caller).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "day/cal_links.hpp"
#include "day/ics.hpp"
#include "platform/http_client.hpp"

namespace velmoth::day {

// The OAuth client the program is registered with as an installed app. Given at configure time
// (cmake -DLARKSPAN_GOOGLE_CLIENT_ID=... -DLARKSPAN_GOOGLE_CLIENT_SECRET=...); none by default.
struct GoogleClient {
  std::string id;
  std::string secret;
};
std::optional<GoogleClient> built_in_google_client();

// The four Google addresses (owned texts).
struct GcalEndpoints {
  std::string auth;    // https://accounts.google.com/o/oauth2/v2/auth
  std::string token;   // https://oauth2.googleapis.com/token
  std::string api;     // https://www.googleapis.com/calendar/v3
  std::string revoke;  // https://oauth2.googleapis.com/revoke
};
GcalEndpoints gcal_endpoints();
// The read-only Calendar scope, on the API host.
inline constexpr std::string_view kGcalScope = "https://www.googleapis.com/auth/calendar.readonly";

// A request for one Google call on a new client: 20 s for the whole exchange.
platform::HttpRequest google_http_client(std::string url);

// application/x-www-form-urlencoded of the pairs, in order ("a=1&b=x+y").
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);
// The reverse for one name or value: "+" is a blank, "%XX" a byte (a broken escape stays as
// written), bytes that are not UTF-8 become U+FFFD.
std::string form_decode(std::string_view text);
// One path segment with every byte but A-Z a-z 0-9 "-._~" percent-escaped.
std::string path_segment(std::string_view text);

// Unpadded base64url (RFC 4648, section 5).
std::string base64url(std::string_view bytes);
// `count` random bytes as unpadded base64url: the PKCE verifier (32) or the state value (16).
std::expected<std::string, std::string> pkce_verifier(std::size_t count);
// The S256 challenge: SHA-256 of the verifier's characters as unpadded base64url (43 characters).
std::string pkce_challenge(std::string_view verifier);

// The tokens of one sign-in. The expiry is in whole seconds since 1970.
struct GcalTokens {
  std::optional<std::string> refresh;
  std::optional<std::string> access;
  std::int64_t expiry = 0;
};

struct TokenError {
  enum class Kind { InvalidGrant, HttpStatus, Network, BadReply };
  Kind kind = Kind::Network;
  int status = 0;
};

// A token endpoint's reply read strictly: InvalidGrant whenever "error" is "invalid_grant";
// another status than 200 is HttpStatus (also when the body is no JSON); a 200 without JSON or
// without an "access_token" text is BadReply. "expires_in" counts when it is a whole number that
// fits 64 bits, else 3,600; the expiry is `now` + expires_in - 60 (saturating).
std::expected<GcalTokens, TokenError> read_token_reply(int status, std::string_view body, std::int64_t now);

// POSTs the form to the token endpoint and reads the reply (Network when there is none).
std::expected<GcalTokens, TokenError> exchange_auth_code(
    const std::string& token_endpoint, const std::vector<std::pair<std::string, std::string>>& form);

// Why an authorized GET failed: the refresh token was refused (the sign-in has ended), or
// anything else (status 0 for no answer or no JSON).
struct GetFailure {
  bool invalid_grant = false;
  int status = 0;
};

// GET of `url` with "Authorization: Bearer <access>", at most two attempts: an access token
// that is missing or expired is refreshed first (a refresh token in that reply is not kept); a
// 401 on the first attempt drops the access token and tries once more. An InvalidGrant on a
// refresh removes both tokens. Status 200 gives the body as JSON (at most `max_bytes`).
std::expected<std::string, GetFailure> authorized_get_text(const std::string& url, GcalTokens& tokens,
                                                           const GcalEndpoints& endpoints,
                                                           const GoogleClient& client, std::size_t max_bytes);
// authorized_get_text read as JSON (a body that is no JSON fails with status 0).
std::expected<Json, GetFailure> authorized_get(const std::string& url, GcalTokens& tokens,
                                               const GcalEndpoints& endpoints, const GoogleClient& client,
                                               std::size_t max_bytes);

// The calendar-list reply's account: the "id" of the first item whose "primary" is true, or ""
// when there is none or that id is no text.
std::string primary_calendar_id(const Json& list);
// The items whose "selected" or "primary" is true and that read as an entry, in list order.
std::vector<CalendarListEntry> shown_calendars(const Json& list);

// One page of an events reply as calendar event records: cancelled events and events without
// a readable start are left out; a "date" start is an all-day event from local midnight in
// `zone`. Each record's cal is `cal` and its colour `colour`; people named as the ICS events
// name them, leaving out the account itself, resources and decliners. `next_page` is the
// reply's "nextPageToken" (when a text).
std::vector<CalEvent> read_events_page(const Json& page, const Zone& zone, const std::string& own_address,
                                       const std::string& cal, const std::optional<std::string>& colour,
                                       std::optional<std::string>* next_page = nullptr);

// The same records read straight from the reply's text as it streams by (no JSON tree is
// built): none when the text is longer than `max_bytes` or is no JSON (nested deeper than the
// JSON readers allow included).
std::optional<std::vector<CalEvent>> read_events_reply(std::string_view text, std::size_t max_bytes,
                                                       const Zone& zone, const std::string& own_address,
                                                       const std::string& cal,
                                                       const std::optional<std::string>& colour,
                                                       std::optional<std::string>* next_page = nullptr);

// The credential text stored under "gcal": {"refresh":...,"email":...} in that order.
std::string gcal_credential_text(const std::string& refresh, const std::string& email);

}  // namespace velmoth::day
