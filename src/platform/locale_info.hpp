// The user's default locale, in the shape of GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, ...).
//
// Stand-in: the machine folder's user locale (standin/locale_control.hpp); without one the week
// starts on Monday ("0") in the country "US".
#pragma once

#include <optional>
#include <string>

namespace velmoth::platform {

// LOCALE_IFIRSTDAYOFWEEK: "0" Monday ... "6" Sunday; none when the call fails.
std::optional<std::u16string> get_locale_first_day_of_week();
// LOCALE_SISO3166CTRYNAME: the two-letter country; none when the call fails.
std::optional<std::u16string> get_locale_country();

}  // namespace velmoth::platform
