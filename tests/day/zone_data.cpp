// Every zone the calendar tests read comes from the committed data of one tz release: ICU reads
// ICU_TIMEZONE_FILES_DIR when it first loads a zone, so it is set before main runs.
#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <cstdlib>

namespace {

const bool kPinned = [] {
  setenv("ICU_TIMEZONE_FILES_DIR", (std::string(VELMOTH_SOURCE_DIR) + "/tests/day/zone_data").c_str(), 1);
  return true;
}();

TEST(ZoneData, IsThePinnedRelease) {
  ASSERT_TRUE(kPinned);
  UErrorCode status = U_ZERO_ERROR;
  EXPECT_STREQ(icu::TimeZone::getTZDataVersion(status), "2022e");
}

}  // namespace
