// What must hold for any bytes in a screen-time day file: reading never crashes, and a day that
// reads is written back to a text that reads as the same day and writes the same bytes again.
// Used by the libFuzzer target and replayed over the committed seeds by the screen-time tests.
#pragma once

#include <string>
#include <string_view>

#include "day/screen_time_day.hpp"

namespace velmoth::fuzz {

// Empty when the property holds, else what went wrong.
inline std::string screen_day_property_failure(std::string_view input) {
  const auto day = day::read_screentime_day(input);
  if (!day) return {};
  const std::string text = day::screentime_day_text(*day);
  const auto again = day::read_screentime_day(text);
  if (!again) return "the written text does not read: " + again.error();
  if (!(*again == *day)) return "the written text reads as another day";
  if (day::screentime_day_text(*again) != text) return "writing twice gives other bytes";
  return {};
}

}  // namespace velmoth::fuzz
