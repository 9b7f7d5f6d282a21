// The user's default locale, in the shape of GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, ...), and
// the local time written in its short time format (GetLocalTime, GetTimeFormatEx).
//
// Stand-in: the machine folder's user locale (standin/locale_control.hpp); without one the week
// starts on Monday ("0") in the country "US" and the short time format is "HH:mm".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmoth::platform {

// LOCALE_IFIRSTDAYOFWEEK: "0" Monday ... "6" Sunday; none when the call fails.
std::optional<std::u16string> get_locale_first_day_of_week();
// LOCALE_SISO3166CTRYNAME: the two-letter country; none when the call fails.
std::optional<std::u16string> get_locale_country();

// SYSTEMTIME.
struct SystemTime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day_of_week = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;
};
// GetLocalTime.
SystemTime get_local_time();
// The local time of an instant, `unix_secs` seconds after 1970-01-01 UTC, in the current zone
// (FileTimeToSystemTime, then SystemTimeToTzSpecificLocalTime with no zone given); none when the
// instant is out of the calls' range.
std::optional<SystemTime> local_time_of(std::int64_t unix_secs);

inline constexpr std::uint32_t kTIME_NOSECONDS = 0x2;
// GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, flags, &time, no format): the time in the locale's
// own time format (without seconds with TIME_NOSECONDS); none when the call fails.
std::optional<std::u16string> get_time_format(std::uint32_t flags, const SystemTime& time);

}  // namespace velmoth::platform
