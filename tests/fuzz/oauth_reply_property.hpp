// What must hold for any bytes the Google sign-in and the calendar pass read from outside: the
// loopback server's request, and the token, calendar-list and events replies. Targets have no
// blanks and come from a GET; only the expected state lets a code through; token replies name
// invalid_grant only when the text does; colours are "#" and six small hexadecimal digits;
// events end no earlier than they start and carry their calendar's cal and colour. Used by the
// libFuzzer target and replayed over the committed seeds by the day tests.
#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/text.hpp"
#include "day/gcal_google.hpp"
#include "day/gcal_loopback.hpp"

namespace velmoth::fuzz {

inline bool good_colour(const std::optional<std::string>& colour) {
  if (!colour) return true;
  if (colour->size() != 7 || (*colour)[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i) {
    const char c = (*colour)[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Empty when every property holds, else what went wrong.
inline std::string oauth_reply_property_failure(std::string_view text) {
  using namespace velmoth::day;
  if (const auto target = get_request_target(text)) {
    if (!text.starts_with("GET ")) return "a target from a request that is no GET";
    if (target->empty()) return "an empty target";
    for (const char c : *target)
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return "a target with a blank";
    const auto code = read_redirect_target(*target, "s1");
    if (code) {
      if (form_decode(*target).find("state=s1") == std::string::npos) return "a code without the state";
      if (!is_valid_utf8(*code)) return "a code that is not UTF-8";
    } else if (code.error() != "Sign-in did not match. Try again." &&
               code.error() != "Sign-in was cancelled.") {
      return "another redirect failure text";
    }
  }
  const auto decoded = form_decode(text);
  if (!is_valid_utf8(decoded)) return "form decoding gave no UTF-8";
  if (form_decode(form_encode({{"", decoded}}).substr(1)) != decoded)
    return "form encoding does not read back";

  for (const int status : {200, 400}) {
    const auto tokens = read_token_reply(status, text, 1'700'000'000);
    if (!tokens && tokens.error().kind == TokenError::Kind::InvalidGrant &&
        text.find("invalid_grant") == std::string_view::npos && text.find('\\') == std::string_view::npos)
      return "invalid_grant from a text without it";
    if (tokens && status != 200) return "tokens from a failed status";
    if (tokens && !tokens->access) return "tokens without an access token";
  }

  const auto value = parse_json(text, JsonLimits{1u << 20, static_cast<std::size_t>(-1)});
  std::optional<std::string> streamed_next;
  const auto streamed =
      read_events_reply(text, 1u << 20, Zone::utc(), "me@example.test", "g3", "#a1b2c3", &streamed_next);
  if (streamed.has_value() != value.has_value())
    return "the streamed reader and the JSON reader disagree on JSON";
  if (!value) return {};
  (void)primary_calendar_id(*value);
  for (const auto& entry : shown_calendars(*value))
    if (!good_colour(entry.colour)) return "a calendar colour out of form";
  std::optional<std::string> next;
  const Zone zone = Zone::utc();
  const auto events = read_events_page(*value, zone, "me@example.test", "g3", "#a1b2c3", &next);
  if (*streamed != events || streamed_next != next) return "the streamed reader reads other events";
  for (const auto& event : events) {
    if (event.end < event.start) return "an event that ends before it starts";
    if (event.cal != "g3" || event.colour != "#a1b2c3") return "an event without its calendar";
    if (event.people.size() > 3) return "more than three people named";
    if (!is_valid_utf8(event.title) || !is_valid_utf8(event.place)) return "a text that is not UTF-8";
  }
  return {};
}

}  // namespace velmoth::fuzz
