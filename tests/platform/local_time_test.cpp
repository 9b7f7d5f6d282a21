// The local time of an instant: the calendar fields in the process's zone.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>

#include "platform/locale_info.hpp"

namespace velmoth::platform {
namespace {

TEST(LocalTimeOf, FieldsAreTheLocalZonesForTheInstant) {
  // mktime reads the fields back in the same zone, so the round trip holds whatever zone the
  // test runs in; a day, month or year off (UTC's fields, an unset field) breaks it.
  const struct {
    const char* name;
    std::int64_t t;
  } cases[] = {
      {"a leap day", 1709208000},             // 2024-02-29 12:00 UTC
      {"new year's eve", 1735646400},         // 2024-12-31 12:00 UTC
      {"before 2000", 915105600},             // 1998-12-31 12:00 UTC
      {"beyond 32-bit seconds", 4102488000},  // 2100-01-01 12:00 UTC
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t = local_time_of(c.t);
    ASSERT_TRUE(t.has_value());
    std::tm tm{};
    tm.tm_year = t->year - 1900;
    tm.tm_mon = t->month - 1;
    tm.tm_mday = t->day;
    tm.tm_hour = t->hour;
    tm.tm_min = t->minute;
    tm.tm_sec = t->second;
    tm.tm_isdst = -1;
    EXPECT_EQ(std::mktime(&tm), c.t);
    EXPECT_EQ(t->day_of_week, tm.tm_wday);
  }
}

TEST(LocalTimeOf, AnInstantPastTheCalendarIsNone) {
  EXPECT_FALSE(local_time_of(std::numeric_limits<std::int64_t>::max()).has_value());
  EXPECT_FALSE(local_time_of(-20'000'000'000).has_value());  // before 1601
}

}  // namespace
}  // namespace velmoth::platform
