// Instants written as text, for the calendar tests.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "day/ics_reader.hpp"
#include "day/zone.hpp"

namespace velmoth::day {

// The local zone of the tests: Berlin, without a name, as the program's system zone is.
inline Zone berlin_local() { return Zone::unnamed(Zone::from_database("Europe/Berlin")); }

// "2024-03-10T08:00:00Z".
inline std::string iso(std::int64_t instant) {
  const std::int64_t days = (instant >= 0 ? instant : instant - 86399) / 86400;
  const Date d = civil_from_days(days);
  const std::int64_t s = instant - days * 86400;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year, d.month, d.day,
                static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  return text;
}

// The instant of "YYYY-MM-DDTHH:MM:SSZ".
inline std::int64_t at(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  std::sscanf(std::string(text).c_str(), "%d-%d-%dT%d:%d:%dZ", &y, &mo, &d, &h, &mi, &s);
  return days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// An instant as iso(), a date as "YYYY-MM-DD", nothing as "".
inline std::string describe(const IcsDate& read) {
  if (const auto* zoned = std::get_if<ZonedDateTime>(&read)) return iso(zoned->instant);
  if (const auto* date = std::get_if<Date>(&read)) {
    char text[20];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date->year, date->month, date->day);
    return text;
  }
  return "";
}

}  // namespace velmoth::day
