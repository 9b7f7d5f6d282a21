// The Google step of a calendar pass. With a client and a stored credential it keeps the account
// (connected, its address) and reads the calendars into the Google state:
//   GET <api>/users/me/calendarList?maxResults=250 (one page; the items selected or primary,
//       at most 25 of them), then per calendar
//   GET <api>/calendars/<id>/events?singleEvents=true&orderBy=startTime&timeMin=<today's local
//       midnight>&timeMax=<62 days later>&maxResults=2500[&pageToken=...], at most 4 pages
//       (10,000 events) per calendar,
// each on its own client with the 20-second time-out and one refresh and retry on 401. Events
// are stored with cal "g" and the calendar's index, and the list's colour. A refused refresh
// token (invalid_grant) leaves the lasting error "Google sign-in ended. Sign in again." and no
// events; any other failure keeps the previous events and adds no error. Without a client or
// without a credential, the Google state is reset (nothing connected).
#pragma once

#include <cstdint>
#include <optional>

#include "day/gcal_google.hpp"
#include "day/zone.hpp"

namespace velmoth::day {

inline constexpr std::string_view kGoogleSignInEnded = "Google sign-in ended. Sign in again.";

void gcal_pass_step(const std::optional<GoogleClient>& client, const GcalEndpoints& endpoints,
                    const Zone& zone, std::int64_t now);

// The events of one calendar: at most `max_pages` pages read with `tokens`; none when a page
// fails (`failure` then says why).
std::optional<std::vector<CalEvent>> read_calendar_events(
    const std::string& url_base, GcalTokens& tokens, const GcalEndpoints& endpoints,
    const GoogleClient& client, const Zone& zone, const std::string& own_address, const std::string& cal,
    const std::optional<std::string>& colour, GetFailure* failure);

}  // namespace velmoth::day
