/*
 * Reduces the services' JSON to what the commands answer, and writes text and numbers in the form
 * a request URL needs. weather_reply insists on the current code and temperature and on the first
 * day's high and low; other fields turn into null, an empty text or a shorter list when they are
 * missing. parse_geocode_results picks one search result by the qualifiers the user typed and
 * builds the label shown for it. Nothing here sends a request or keeps state between calls.
 */
#include "day/weather_reply.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "base/text.hpp"
#include "day/weather_readers.hpp"

namespace velmoth::day {

namespace {

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }
bool blank(std::string_view text) { return trim_white_space(text).empty(); }

// A missing object reads as null, and a lookup in null gives null again, so weather_reply can look
// into "current" or "daily" without first checking that they are there.
const Json& member(const Json& object, std::string_view key) {
  static const Json none;
  if (!object.is_object()) return none;
  const auto found = object.find(key);
  return found == object.end() ? none : *found;
}

Json number_or_null(const Json& value) {
  return value.is_number() ? Json(value.get<double>()) : Json(nullptr);
}

std::string clock_part(const Json& array) {
  if (!array.is_array() || array.empty() || !array[0].is_string()) return "";
  const auto& text = array[0].get_ref<const std::string&>();
  const auto t = text.find('T');
  if (t == std::string::npos) return "";
  // The text ends at a second "T" if there is one: both "YYYY-MM-DDT05:12" and the same with "Tx"
  // after it give "05:12".
  const auto next = text.find('T', t + 1);
  return text.substr(t + 1, next == std::string::npos ? std::string::npos : next - t - 1);
}

}  // namespace

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // isalnum follows the C locale and may accept bytes above 0x7F, so the second test keeps this
    // to ASCII. The cast to unsigned char matters too: isalnum is undefined for most negative
    // values.
    if (std::isalnum(c) != 0 && c < 0x80) {
      out += ch;
    } else if (c == '-' || c == '.' || c == '_' || c == '*') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      // Each byte is written by itself, so "é", the UTF-8 bytes C3 A9, becomes "%C3%A9".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string plain_decimal(double value) {
  // Fixed notation avoids an exponent: 0.00001 stays "0.00001" and does not become "1e-05". The
  // largest double needs 309 digits, which fits. to_chars writes no terminating zero, so the
  // string is cut at `end`.
  std::array<char, 400> buffer{};
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

std::expected<Json, std::string> weather_reply(const Json& forecast, const std::string& city) {
  const Json& current = member(forecast, "current");
  const Json& hourly = member(forecast, "hourly");
  const Json& daily = member(forecast, "daily");
  const Json& now_value = member(current, "time");
  // With no current time `now` is empty, and since any non-empty text sorts after it, both hour
  // lists below then start at the first entry.
  const std::string now = now_value.is_string() ? now_value.get<std::string>() : std::string();

  const auto code = weather_code_of(member(current, "weather_code"));
  if (!code) return std::unexpected(std::string("shape"));
  const CodeWords words = weather_code_words(*code);

  const Json& temp = member(current, "temperature_2m");
  const Json& highs = member(daily, "temperature_2m_max");
  const Json& lows = member(daily, "temperature_2m_min");
  // Element 0 is the first forecast day. These checks also guard the unchecked reads of highs[0]
  // and lows[0] in the answer.
  if (!temp.is_number() || !highs.is_array() || highs.empty() || !highs[0].is_number() || !lows.is_array() ||
      lows.empty() || !lows[0].is_number())
    return std::unexpected(std::string("shape"));

  const Json& hour_times = member(hourly, "time");
  Json hours = Json::array();
  Json rain = nullptr;
  if (hour_times.is_array()) {
    std::size_t counted = 0;
    for (std::size_t i = 0; i < hour_times.size(); ++i) {
      const Json& t = hour_times[i];
      // Times are compared as text, which gives time order because year, month, day and hour stand
      // in that order with fixed widths. The test is strict: at 14:30 the first hour taken is
      // 15:00, and at exactly 15:00 it is 16:00.
      if (!t.is_string() || !(t.get_ref<const std::string&>() > now)) continue;
      // `counted` and hours.size() can differ. The highest rain chance covers the next six hours
      // whether or not they are readable, while `hours` collects six readable ones: if one of the
      // six lacks a temperature, the list reaches on to the seventh but `rain` does not.
      if (counted < 6) {
        ++counted;
        const Json& p = member(hourly, "precipitation_probability");
        if (p.is_array() && i < p.size() && p[i].is_number()) {
          const double v = p[i].get<double>();
          if (rain.is_null() || v > rain.get<double>()) rain = v;
        }
      }
      if (hours.size() < 6) {
        if (auto h = read_forecast_hour(hourly, i, t))
          hours.push_back(json_object_of({{"time", h->time}, {"temp", h->temp}, {"icon", h->icon}}));
      }
      if (counted == 6 && hours.size() == 6) break;
    }
  }

  Json days = Json::array();
  const Json& day_times = member(daily, "time");
  if (day_times.is_array()) {
    for (std::size_t i = 0; i < day_times.size() && days.size() < 5; ++i) {
      if (auto d = read_forecast_day(daily, i, day_times[i]))
        days.push_back(
            json_object_of({{"date", d->date}, {"icon", d->icon}, {"high", d->high}, {"low", d->low}}));
    }
  }

  // The day list starts with the hour now running: "YYYY-MM-DDT14:30" is cut to its first 13 bytes
  // and becomes "YYYY-MM-DDT14:00", so the 14:00 entry passes the test below. When byte 13 is a
  // UTF-8 continuation byte the cut would split a character, and `now` is used whole, as it is
  // when shorter than 13.
  std::string key = now;
  if (now.size() >= 13 && (now.size() == 13 || (static_cast<unsigned char>(now[13]) & 0xC0) != 0x80))
    key = now.substr(0, 13) + ":00";
  Json day = Json::array();
  if (hour_times.is_array()) {
    for (std::size_t i = 0; i < hour_times.size() && day.size() < 24; ++i) {
      const Json& t = hour_times[i];
      if (!t.is_string() || t.get_ref<const std::string&>() < key) continue;
      if (auto h = read_day_hour(hourly, i, t))
        day.push_back(json_object_of({{"time", h->time},
                                      {"temp", h->temp},
                                      {"rain", h->rain ? Json(*h->rain) : Json(nullptr)},
                                      {"icon", h->icon}}));
    }
  }

  const Json& zone = member(forecast, "timezone");
  // These lists hold the times of all the days with their dates, whereas "sunrise" and "sunset"
  // below are the first day's clock time alone.
  Json sunrises = Json::array();
  for (auto& s : collect_time_texts(member(daily, "sunrise"))) sunrises.push_back(std::move(s));
  Json sunsets = Json::array();
  for (auto& s : collect_time_texts(member(daily, "sunset"))) sunsets.push_back(std::move(s));

  return json_object_of({{"city", city},
                         {"timezone", zone.is_string() ? zone : Json(nullptr)},
                         {"temp", temp.get<double>()},
                         {"icon", words.icon},
                         {"words", words.words},
                         {"high", highs[0].get<double>()},
                         {"low", lows[0].get<double>()},
                         {"sunrise", clock_part(member(daily, "sunrise"))},
                         {"sunset", clock_part(member(daily, "sunset"))},
                         {"hourly", std::move(hours)},
                         {"daily", std::move(days)},
                         {"feels", number_or_null(member(current, "apparent_temperature"))},
                         {"wind", number_or_null(member(current, "wind_speed_10m"))},
                         {"humidity", number_or_null(member(current, "relative_humidity_2m"))},
                         {"uv", number_or_null(member(current, "uv_index"))},
                         {"rain", std::move(rain)},
                         {"day", std::move(day)},
                         {"sunrises", std::move(sunrises)},
                         {"sunsets", std::move(sunsets)}});
}

std::optional<GeoMatch> parse_geocode_results(std::string_view typed, const Json& results) {
  const auto qualifiers = city_qualifiers(typed);
  if (!results.is_array() || results.empty()) return std::nullopt;
  // Folds a field the same way as the qualifiers, so that plain equality works; a field that is
  // not a string matches nothing.
  const auto lowered = [](const Json& value) -> std::optional<std::string> {
    if (!value.is_string()) return std::nullopt;
    return full_lower(value.get_ref<const std::string&>());
  };
  const Json* chosen = nullptr;
  if (qualifiers.empty()) {
    chosen = &results[0];
  } else {
    // Takes the first result in which each qualifier equals a whole field. "Paris, Texas, USA"
    // gives "texas" and "us": a Paris with country code FR fails on both, one with admin1 "Texas"
    // and code US passes. "Tex" would match neither.
    for (const auto& result : results) {
      const std::array fields = {lowered(member(result, "country")), lowered(member(result, "country_code")),
                                 lowered(member(result, "admin1"))};
      const bool all = std::ranges::all_of(qualifiers, [&](const std::string& q) {
        return std::ranges::any_of(fields, [&](const auto& f) { return f && *f == q; });
      });
      if (all) {
        chosen = &result;
        break;
      }
    }
  }
  if (chosen == nullptr) return std::nullopt;
  const Json& name = member(*chosen, "name");
  const Json& latitude = member(*chosen, "latitude");
  const Json& longitude = member(*chosen, "longitude");
  // Later results are not tried when the chosen one is incomplete; the search then counts as
  // having no match.
  if (!name.is_string() || !latitude.is_number() || !longitude.is_number()) return std::nullopt;
  const Json& country = member(*chosen, "country");
  GeoMatch match;
  match.place =
      Place{name.get<std::string>(), country.is_string() ? country.get<std::string>() : std::string(),
            latitude.get<double>(), longitude.get<double>()};
  match.label = match.place.name;
  const Json& admin1 = member(*chosen, "admin1");
  // The region is shown only if the user typed it: "Paris, Texas" gives "Paris, Texas, United
  // States", while plain "Paris" gives the name and country.
  if (const auto region = lowered(admin1);
      region && std::ranges::find(qualifiers, *region) != qualifiers.end())
    match.label += ", " + admin1.get<std::string>();
  if (!match.place.country.empty()) match.label += ", " + match.place.country;
  return match;
}

std::optional<std::string> read_geolocation_city(std::string_view body) {
  auto parsed = parse_json(body, JsonLimits{kMaxWeatherReplyBytes});
  // An unreadable reply and a blank city look the same to the caller, which only needs to know
  // whether there is a city to look up.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& city = member(*parsed, "city");
  if (!city.is_string() || blank(city.get_ref<const std::string&>())) return std::nullopt;
  return trimmed(city.get_ref<const std::string&>());
}

Json read_air_quality(const Json& reply) {
  const Json& current = member(reply, "current");
  const Json eu = number_or_null(member(current, "european_aqi"));
  const Json us = number_or_null(member(current, "us_aqi"));
  // One index is enough for an answer: a European value of 42 with no US value gives "eu" 42 and
  // "us" null.
  if (eu.is_null() && us.is_null()) return nullptr;
  return json_object_of({{"eu", eu}, {"us", us}});
}

}  // namespace velmoth::day
