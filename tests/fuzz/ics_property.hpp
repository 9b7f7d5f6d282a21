// What must hold for any ICS text: reading it never crashes, its events come back sorted by
// start, and none lies outside the window it was asked for. The window and the local zone come
// from the input's first bytes, the text from the rest. Used by the libFuzzer target and
// replayed over the committed seeds by the calendar tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "day/ics.hpp"

namespace velmoth::fuzz {

inline constexpr std::size_t kIcsHeaderBytes = 5;

// Empty when the property holds, else what went wrong.
inline std::string ics_property_failure(std::string_view input) {
  if (input.size() < kIcsHeaderBytes) return {};
  static const char* const kZones[] = {"Europe/Berlin",    "America/New_York", "Australia/Lord_Howe",
                                       "Asia/Kolkata",     "Pacific/Apia",     "UTC",
                                       "America/Santiago", "Africa/Casablanca"};
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(input[i]); };
  // A start from 1900 to about 2100, by days, and a window of up to 255 days.
  const std::int64_t day = static_cast<std::int64_t>(byte(0) | (byte(1) << 8)) - 25567;
  const std::int64_t from = (day + 19000) * 86400 + byte(2) * 3600;
  const std::int64_t to = from + static_cast<std::int64_t>(byte(3)) * 86400;
  const auto zone = day::Zone::unnamed(day::Zone::from_database(kZones[byte(4) % 8]));
  const auto events = day::parse_ics(input.substr(kIcsHeaderBytes), from, to, zone);
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& e = events[i];
    if (i > 0 && events[i - 1].start > e.start) return "events out of order";
    if (e.start >= to || std::max(e.end, e.start + 1) <= from) return "an event outside the window";
    if (e.people.size() > 3) return "more than three names";
  }
  return {};
}

}  // namespace velmoth::fuzz
