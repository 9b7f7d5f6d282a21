/*
 * Checks and converts single pieces of input: one entry of the forecast's parallel arrays, a
 * weather code, the stored place, the text a user typed. The entry readers share the same small
 * helpers, and a missing or mistyped value makes them answer nothing, so a caller can skip that
 * entry and go on. Only read_place explains what was wrong. Qualifiers are folded by full_lower,
 * so whatever is compared with them must be folded by it too.
 */
#include "day/weather_readers.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <limits>

#include "base/text.hpp"

namespace velmoth::day {

CodeWords weather_code_words(std::int64_t code) {
  switch (code) {
    case 0: return {"sun", "Clear"};
    case 1: return {"sun", "Mostly clear"};
    case 2: return {"cloud", "Partly cloudy"};
    case 3: return {"cloud", "Overcast"};
    case 45:
    case 48: return {"fog", "Fog"};
    case 85:
    case 86: return {"snow", "Snow"};
    default: break;
  }
  // A number inside a range counts with it, such as 52 as drizzle; one in a gap, such as 60 or 79,
  // falls through to "Cloudy".
  if (code >= 51 && code <= 57) return {"rain", "Drizzle"};
  if ((code >= 61 && code <= 67) || (code >= 80 && code <= 82)) return {"rain", "Rain"};
  if (code >= 71 && code <= 77) return {"snow", "Snow"};
  if (code >= 95 && code <= 99) return {"storm", "Thunderstorm"};
  return {"cloud", "Cloudy"};
}

std::optional<std::int64_t> weather_code_of(const Json& value) {
  // Tested first, because is_number_integer is also true for an unsigned value.
  // 9223372036854775808, one above the signed maximum, would turn negative in the cast, so it is
  // no code.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

namespace {

// Element i of the array at `key` of `object`; null when there is none.
const Json& element(const Json& object, std::string_view key, std::size_t i) {
  static const Json none;
  if (!object.is_object()) return none;
  const auto found = object.find(key);
  // The reply's arrays may differ in length; a short one gives null here instead of a read past
  // its end.
  if (found == object.end() || !found->is_array() || i >= found->size()) return none;
  return (*found)[i];
}

std::optional<double> number_of(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

}  // namespace

std::optional<WeatherHour> read_forecast_hour(const Json& hourly, std::size_t i, const Json& time) {
  if (!time.is_string()) return std::nullopt;
  const auto temp = number_of(element(hourly, "temperature_2m", i));
  const auto code = weather_code_of(element(hourly, "weather_code", i));
  if (!temp || !code) return std::nullopt;
  return WeatherHour{time.get<std::string>(), *temp, std::string(weather_code_words(*code).icon)};
}

std::optional<DayHour> read_day_hour(const Json& hourly, std::size_t i, const Json& time) {
  // Time, temperature and code are required as in read_forecast_hour; a missing rain chance alone
  // keeps the hour, with `rain` empty.
  const auto hour = read_forecast_hour(hourly, i, time);
  if (!hour) return std::nullopt;
  return DayHour{hour->time, hour->temp, number_of(element(hourly, "precipitation_probability", i)),
                 hour->icon};
}

std::optional<WeatherDay> read_forecast_day(const Json& daily, std::size_t i, const Json& time) {
  if (!time.is_string()) return std::nullopt;
  const auto code = weather_code_of(element(daily, "weather_code", i));
  const auto high = number_of(element(daily, "temperature_2m_max", i));
  const auto low = number_of(element(daily, "temperature_2m_min", i));
  if (!code || !high || !low) return std::nullopt;
  return WeatherDay{time.get<std::string>(), std::string(weather_code_words(*code).icon), *high, *low};
}

std::vector<std::string> collect_time_texts(const Json& array) {
  std::vector<std::string> out;
  if (!array.is_array()) return out;
  // Skipped elements leave no gap, so position i of the result need not be day i of the array.
  for (const auto& e : array)
    if (e.is_string() && e.get_ref<const std::string&>().find('T') != std::string::npos)
      out.push_back(e.get<std::string>());
  return out;
}

std::expected<std::optional<Place>, std::string> read_place(const Json& value) {
  // Success with an empty optional, which the caller can tell from an unreadable place.
  if (value.is_null()) return std::optional<Place>();
  if (!value.is_object()) return std::unexpected(std::string("\"place\" is not an object"));
  Place p;
  for (const char* key : {"name", "country"}) {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_string())
      return std::unexpected("\"place\" has no string \"" + std::string(key) + "\"");
    (std::string_view(key) == "name" ? p.name : p.country) = found->get<std::string>();
  }
  for (const char* key : {"latitude", "longitude"}) {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_number())
      return std::unexpected("\"place\" has no number \"" + std::string(key) + "\"");
    (std::string_view(key) == "latitude" ? p.latitude : p.longitude) = found->get<double>();
  }
  return std::optional<Place>(std::move(p));
}

std::string full_lower(std::string_view text) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the user's language; Turkish rules would turn
  // "I" into a dotless letter, and "INDIA" would no longer equal "india".
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::vector<std::string> city_qualifiers(std::string_view typed) {
  std::vector<std::string> out;
  std::size_t comma = typed.find(',');
  while (comma != std::string_view::npos) {
    // "a, b,c" has commas at 1 and 4: the first part starts at 2 and is 4 - 1 - 1 = 2 long, " b"
    // before trimming. Without a further comma the part runs to the end, and `next` being npos
    // then ends the loop.
    const std::size_t next = typed.find(',', comma + 1);
    const std::string_view part =
        typed.substr(comma + 1, next == std::string_view::npos ? std::string_view::npos : next - comma - 1);
    std::string q = full_lower(trim_white_space(part));
    if (!q.empty()) {
      // parse_geocode_results compares with the reply's country_code, where Britain is GB and the
      // United States US.
      if (q == "uk") q = "gb";
      if (q == "usa") q = "us";
      out.push_back(std::move(q));
    }
    comma = next;
  }
  return out;
}

}  // namespace velmoth::day
