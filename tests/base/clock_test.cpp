// Local time: the calendar fields of an instant in the process's zone, the same on every system.
#include "base/clock.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

namespace velmoth {
namespace {

TEST(LocalTime, FieldsAreTheLocalZonesForTheInstant) {
  // mktime reads the fields back in the same zone, so the round trip holds whatever zone the
  // test runs in; a day, month or year off (UTC's fields, an unset field) breaks it.
  const struct {
    const char* name;
    std::time_t t;
  } cases[] = {
      {"a leap day", 1709208000},             // 2024-02-29 12:00 UTC
      {"new year's eve", 1735646400},         // 2024-12-31 12:00 UTC
      {"before 2000", 915105600},             // 1998-12-31 12:00 UTC
      {"beyond 32-bit seconds", 4102488000},  // 2100-01-01 12:00 UTC
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tm = local_time(c.t);
    ASSERT_TRUE(tm.has_value());
    std::tm copy = *tm;
    EXPECT_EQ(std::mktime(&copy), c.t);
    EXPECT_GE(tm->tm_mday, 1);
    EXPECT_LE(tm->tm_mday, 31);
  }
}

TEST(LocalTime, AnInstantPastTheCalendarIsNone) {
  EXPECT_FALSE(local_time(std::numeric_limits<std::time_t>::max()).has_value());
}

}  // namespace
}  // namespace velmoth
