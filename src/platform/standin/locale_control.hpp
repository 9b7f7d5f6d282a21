// Test and desk control of the stand-in's user locale (platform/locale_info.hpp), kept in the
// machine folder's file "user-locale": "FIRST_DAY COUNTRY" (first day 0 Monday ... 6 Sunday),
// or "fail" for a locale whose calls fail; and its short time format in "user-time-format"
// (the Windows pattern letters H, HH, h, hh, m, mm, s, ss, t, tt), or "fail".
#pragma once

#include <string_view>

namespace velmoth::platform::standin {

void set_user_locale(std::string_view first_day, std::string_view country);
void set_user_locale_failing();
void set_user_time_format(std::string_view pattern);

}  // namespace velmoth::platform::standin
