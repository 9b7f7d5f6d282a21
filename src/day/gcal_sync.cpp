/*
 * Fetches upcoming Google events and publishes them in the locked state. A pass loads the
 * credential, marks the account connected, lists the calendars, then reads them one after another,
 * gathering events in a local vector that replaces the stored ones only when the whole pass
 * succeeds. One token object travels by reference through the requests of a pass. The lock is
 * taken only for short state updates, not across the requests.
 */
#include "day/gcal_sync.hpp"

#include <sodium.h>

#include <cstdio>

#include "day/cal_feed.hpp"

namespace velmoth::day {

namespace {

constexpr std::size_t kMaxListBytes = 4u << 20;
constexpr std::size_t kMaxEventsPageBytes = 16u << 20;
constexpr std::size_t kMaxCalendars = 25;
constexpr int kMaxPages = 4;
constexpr std::int64_t kSpanDays = 62;

std::string utc_text(std::int64_t instant) {
  // Rounds towards minus infinity so the second of the day is not negative: instant -1 gives day
  // -1 and second 86399, that is 23:59:59, where plain division would give day 0.
  const std::int64_t days = instant >= 0 ? instant / 86400 : (instant - 86399) / 86400;
  const Date d = civil_from_days(days);
  const std::int64_t s = instant - days * 86400;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year, d.month, d.day,
                static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  return text;
}

void reset_google() {
  auto access = lock_gcal_state();
  access.state.events.clear();
  access.state.email.reset();
  access.state.connected = GcalConnected::No;
  access.state.pending = false;
}

}  // namespace

std::optional<std::vector<CalEvent>> read_calendar_events(
    const std::string& url_base, GcalTokens& tokens, const GcalEndpoints& endpoints,
    const GoogleClient& client, const Zone& zone, const std::string& own_address, const std::string& cal,
    const std::optional<std::string>& colour, GetFailure* failure) {
  std::vector<CalEvent> all;
  std::optional<std::string> next;
  for (int page = 0; page < kMaxPages; ++page) {
    // The pair has an empty key, so substr(1) drops the leading "=" and keeps just the encoded
    // token.
    const std::string url = next ? url_base + "&pageToken=" + form_encode({{"", *next}}).substr(1) : url_base;
    auto reply = authorized_get_text(url, tokens, endpoints, client, kMaxEventsPageBytes);
    if (!reply) {
      if (failure) *failure = reply.error();
      return std::nullopt;
    }
    auto read = read_events_reply(*reply, kMaxEventsPageBytes, zone, own_address, cal, colour, &next);
    if (!read) {
      if (failure) *failure = GetFailure{};
      return std::nullopt;
    }
    auto& events = *read;
    all.insert(all.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    // A token left after the last permitted page is ignored: the events read so far are returned
    // as a success.
    if (!next) break;
  }
  return all;
}

void gcal_pass_step(const std::optional<GoogleClient>& client, const GcalEndpoints& endpoints,
                    const Zone& zone, std::int64_t now) {
  auto credential = client ? load_gcal_credential() : std::nullopt;
  if (!credential) {
    reset_google();
    return;
  }
  {
    auto access = lock_gcal_state();
    access.state.email = credential->email;
    access.state.connected = GcalConnected::Yes;
  }
  GcalTokens tokens;
  tokens.refresh = credential->refresh;
  // Must follow the copy into tokens, which the requests use. The credential stays alive because
  // its email is needed below.
  sodium_memzero(credential->refresh.data(), credential->refresh.size());

  // Ends a pass that had a credential. Loaded is set and pending cleared on failure too, while an
  // earlier error stays until a pass succeeds.
  const auto finish = [&](std::optional<std::vector<CalEvent>> events, const GetFailure& failure) {
    auto access = lock_gcal_state();
    access.state.loaded = true;
    access.state.pending = false;
    if (events) {
      access.state.events = std::move(*events);
      access.state.error.reset();
    } else if (failure.invalid_grant) {
      access.state.events.clear();
      access.state.error = std::string(kGoogleSignInEnded);
    }
  };

  const std::string base = endpoints.api.ends_with('/') ? endpoints.api : endpoints.api + "/";
  auto list = authorized_get(base + "users/me/calendarList?maxResults=250", tokens, endpoints, *client,
                             kMaxListBytes);
  if (!list) {
    finish(std::nullopt, list.error());
    return;
  }
  auto calendars = shown_calendars(*list);
  if (calendars.size() > kMaxCalendars) calendars.resize(kMaxCalendars);
  // Falls back to the UTC midnight when the zone yields none: now 100000 gives 86400.
  const std::int64_t from = midnight(zone, zone.date_at(now)).value_or(now - now % 86400);
  // Adds fixed 86400-second days, so after a clock change the end may not be a local midnight.
  const std::int64_t to = from + kSpanDays * 86400;
  const std::string window = "&timeMin=" + form_encode({{"", utc_text(from)}}).substr(1) +
                             "&timeMax=" + form_encode({{"", utc_text(to)}}).substr(1);
  std::vector<CalEvent> events;
  for (std::size_t i = 0; i < calendars.size(); ++i) {
    const std::string url = base + "calendars/" + path_segment(calendars[i].id) +
                            "/events?singleEvents=true&orderBy=startTime" + window + "&maxResults=2500";
    GetFailure failure;
    auto read = read_calendar_events(url, tokens, endpoints, *client, zone, credential->email,
                                     "g" + std::to_string(i), calendars[i].colour, &failure);
    // One failed calendar drops what the earlier ones gave, so a partial list is not stored.
    if (!read) {
      finish(std::nullopt, failure);
      return;
    }
    events.insert(events.end(), std::make_move_iterator(read->begin()), std::make_move_iterator(read->end()));
  }
  // The events were joined calendar by calendar; the stable sort keeps calendar order for equal
  // starts.
  sort_by_start(events);
  finish(std::move(events), {});
}

}  // namespace velmoth::day
