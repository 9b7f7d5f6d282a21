// Readers of the forecast service's reply and of the weather city, with no network and no
// state: the condition words of a WMO weather code, one hourly or daily entry of the reply's
// parallel arrays, the date-time texts of a sunrise or sunset array, the stored place of
// top.json and the qualifiers a user typed after a city's name.
//
// A "number" is any JSON number, read as a 64-bit float; a weather "code" is a JSON integer
// that fits a signed 64-bit number (3.0 or 3e0 is not a code). An index past the end of an
// array counts as missing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "day/top_store.hpp"

namespace velmoth::day {

struct CodeWords {
  std::string_view icon;   // "sun", "cloud", "fog", "rain", "snow", "storm"
  std::string_view words;  // "Clear", "Mostly clear", ... "Cloudy" for every unknown code
  bool operator==(const CodeWords&) const = default;
};
CodeWords weather_code_words(std::int64_t code);

// The code at `value`, when it is one.
std::optional<std::int64_t> weather_code_of(const Json& value);

struct WeatherHour {
  std::string time;
  double temp = 0;
  std::string icon;
};
struct DayHour {
  std::string time;
  double temp = 0;
  std::optional<double> rain;
  std::string icon;
};
struct WeatherDay {
  std::string date;
  std::string icon;
  double high = 0;
  double low = 0;
};

// Entry i of the "hourly" object, given its "time" element: a string time, a number at
// temperature_2m[i] and a code at weather_code[i]; nothing otherwise.
std::optional<WeatherHour> read_forecast_hour(const Json& hourly, std::size_t i, const Json& time);
// The same with precipitation_probability[i] as `rain` when it is a number (else none).
std::optional<DayHour> read_day_hour(const Json& hourly, std::size_t i, const Json& time);
// Entry i of the "daily" object: a string date, a code and the two temperature numbers.
std::optional<WeatherDay> read_forecast_day(const Json& daily, std::size_t i, const Json& time);

// The string elements of `array` that hold a "T" (date and time texts), in order; an empty list
// when it is not an array.
std::vector<std::string> collect_time_texts(const Json& array);

// The "place" value of top.json: null gives none; an object needs the strings "name" and
// "country" and the numbers "latitude" and "longitude" (other keys ignored); anything else is a
// read error that says what was wrong.
std::expected<std::optional<Place>, std::string> read_place(const Json& value);

// The qualifiers of a typed city text: the parts after each comma (the first part is the
// name), trimmed of Unicode white space and lower-cased in full (ICU, root locale), empty parts
// left out; a part "uk" is "gb" and "usa" is "us".
std::vector<std::string> city_qualifiers(std::string_view typed);

// Full Unicode lower-casing (ICU, root locale).
std::string full_lower(std::string_view text);

}  // namespace velmoth::day
