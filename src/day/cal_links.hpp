// The user's calendar links: how an entered link is normalised and checked before it is saved,
// how a fetch's answer is classified, and the short code and message a failing link shows.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace velmoth::day {

inline constexpr std::string_view kCalLinkRefused = "A calendar link starts with https:// or webcal://";

// The link trimmed, its scheme (any ASCII case) rewritten: http -> "http://", https, webcal and
// webcals -> "https://"; the rest after "://" unchanged. None without "://" or another scheme.
std::optional<std::string> normalize_cal_link(std::string_view link);

// The entered links normalised, blank entries skipped, duplicates and order kept. One entry that
// does not normalise, or a plain http link that is not among the saved links (normalised the
// same way), refuses the whole list with kCalLinkRefused.
std::expected<std::vector<std::string>, std::string> check_cal_links(const std::vector<std::string>& entered,
                                                                     const std::vector<std::string>& saved);

// Why a fetch failed.
struct IcsFetchError {
  enum class Kind { HttpStatus, WebPage, NotIcs, Network, TooBig } kind = Kind::Network;
  std::uint16_t status = 0;  // for HttpStatus
  bool operator==(const IcsFetchError&) const = default;
};

// A 2xx body: none when it holds "BEGIN:VCALENDAR", else WebPage when its first 1,000
// characters (ASCII-lower-cased) hold "<html" or "<!doctype", else NotIcs.
std::optional<IcsFetchError> classify_ics_body(std::string_view text);

// "HTTP 404", "web page, not ICS", "not ICS", "network", "too big".
std::string fetch_error_code(const IcsFetchError& error);
// What the user reads for a failing link.
std::string fetch_error_message(const IcsFetchError& error, std::string_view link);

// One entry of a Google calendar list: its id and, when it is "#" and six hexadecimal digits,
// its colour in small letters.
struct CalendarListEntry {
  std::string id;
  std::optional<std::string> colour;
  bool operator==(const CalendarListEntry&) const = default;
};
std::optional<CalendarListEntry> read_calendar_list_entry(const Json& item);

}  // namespace velmoth::day
