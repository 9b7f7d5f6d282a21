// The pure readers of the weather services' replies, with no network and no state: the forecast
// reduced to the vask's reply, the pick among geocoding results, the air-quality and IP
// geolocation readers, and the texts of a query.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "day/top_store.hpp"

namespace velmoth::day {

// A reply larger than this is not read.
inline constexpr std::size_t kMaxWeatherReplyBytes = 8u << 20;

// `text` form-encoded (letters, digits and "-._*" kept, a blank as "+", the rest %XX).
std::string form_encode(std::string_view text);
// Plain decimal notation, shortest text that reads back the same, no exponent ("51.5085", "40").
std::string plain_decimal(double value);

// The forecast reply reduced to the vask's WeatherReply for the place named `city`: keys city,
// timezone, temp, icon, words, high, low, sunrise, sunset, hourly (at most 6 hours after the
// current time), daily (at most 5), feels, wind, humidity, uv, rain (largest probability of the
// next six hours), day (at most 24 hours from the current hour on), sunrises, sunsets. A reply
// that is not an object counts as an empty one. "shape" when the current code, the current
// temperature or the first day's high or low is missing.
std::expected<Json, std::string> weather_reply(const Json& forecast, const std::string& city);

struct GeoMatch {
  Place place;
  std::string label;  // name, the matched region, the country, joined by ", "
};

// The result the typed text picks: with no qualifiers the first, else the first whose
// "country", "country_code" or "admin1" (lower-cased) equals each qualifier. It needs a string
// "name" and numbers "latitude" and "longitude"; nothing otherwise.
std::optional<GeoMatch> parse_geocode_results(std::string_view typed, const Json& results);
// The "city" of an IP geolocation reply, trimmed, when it is a string that is not blank.
std::optional<std::string> read_geolocation_city(std::string_view body);

// {"eu": number|null, "us": number|null} of an air-quality reply; null when neither index is a
// number.
Json read_air_quality(const Json& reply);

}  // namespace velmoth::day
