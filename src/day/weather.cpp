#include "day/weather.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <functional>
#include <mutex>

#include "base/text.hpp"
#include "core/core_services.hpp"
#include "day/weather_readers.hpp"
#include "platform/http_client.hpp"
#include "platform/locale_info.hpp"

namespace velmoth::day {

namespace {

constexpr std::chrono::seconds kRequestTimeout{15};
constexpr std::size_t kMaxReplyBytes = 8u << 20;

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }
bool blank(std::string_view text) { return trim_white_space(text).empty(); }

struct Fetched {
  int status = 0;
  std::string body;
};

// One GET of https://host/path?query: "offline" when it cannot be sent, "shape" when the body
// cannot be read whole.
std::expected<Fetched, std::string> fetch(std::string_view host, std::string_view path,
                                          const std::vector<std::pair<std::string, std::string>>& query) {
  platform::HttpRequest request;
  request.url = "https://" + std::string(host) + std::string(path);
  for (std::size_t i = 0; i < query.size(); ++i)
    request.url += (i == 0 ? "?" : "&") + form_encode(query[i].first) + "=" + form_encode(query[i].second);
  request.timeout = kRequestTimeout;
  request.max_body_bytes = kMaxReplyBytes;
  auto answer = platform::http_get(request);
  if (!answer)
    return std::unexpected(
        std::string(answer.error().kind == platform::HttpErrorKind::TooLarge ? "shape" : "offline"));
  return Fetched{answer->status, std::move(answer->body)};
}

std::expected<Json, std::string> read_reply(const std::string& body) {
  auto parsed = parse_json(body, JsonLimits{kMaxReplyBytes});
  if (!parsed) return std::unexpected(std::string("shape"));
  return std::move(*parsed);
}

std::expected<Json, std::string> get_json(std::string_view host, std::string_view path,
                                          const std::vector<std::pair<std::string, std::string>>& query) {
  auto fetched = fetch(host, path, query);
  if (!fetched) return std::unexpected(fetched.error());
  return read_reply(fetched->body);
}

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
  const auto next = text.find('T', t + 1);
  return text.substr(t + 1, next == std::string::npos ? std::string::npos : next - t - 1);
}

std::mutex& coords_mutex() {
  static std::mutex m;
  return m;
}
std::optional<std::pair<double, double>>& coords() {
  static std::optional<std::pair<double, double>> c;
  return c;
}

// Sends `name` to `top`, then to each "top-..." window in the order of the window list.
void emit_to_vask_windows(const EventOutlet& events, std::string_view name, const Json& payload) {
  events.emit_to("top", name, payload);
  for (const auto& label : events.labels())
    if (label.starts_with("top-")) events.emit_to(label, name, payload);
}

// Under the writers' lock: the loaded record changed by `change`, saved.
std::optional<std::string> change_top(const std::function<void(TopPrefs&)>& change) {
  std::lock_guard lock(top_store_lock());
  auto prefs = load_top_store(top_json_path());
  if (!prefs) return prefs.error();
  change(*prefs);
  if (auto saved = save_top_prefs(*prefs); !saved) return saved.error();
  return std::nullopt;
}

}  // namespace

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 && c < 0x80) {
      out += ch;
    } else if (c == '-' || c == '.' || c == '_' || c == '*') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string plain_decimal(double value) {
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
  const std::string now = now_value.is_string() ? now_value.get<std::string>() : std::string();

  const auto code = weather_code_of(member(current, "weather_code"));
  if (!code) return std::unexpected(std::string("shape"));
  const CodeWords words = weather_code_words(*code);

  const Json& temp = member(current, "temperature_2m");
  const Json& highs = member(daily, "temperature_2m_max");
  const Json& lows = member(daily, "temperature_2m_min");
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
      if (!t.is_string() || !(t.get_ref<const std::string&>() > now)) continue;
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

std::expected<Json, std::string> geocode_city(std::string_view name, std::string_view count) {
  auto reply =
      get_json(kGeocodeHost, "/v1/search", {{"name", std::string(name)}, {"count", std::string(count)}});
  if (!reply) return std::unexpected(reply.error());
  return member(*reply, "results");
}

std::optional<GeoMatch> parse_geocode_results(std::string_view typed, const Json& results) {
  const auto qualifiers = city_qualifiers(typed);
  if (!results.is_array() || results.empty()) return std::nullopt;
  const auto lowered = [](const Json& value) -> std::optional<std::string> {
    if (!value.is_string()) return std::nullopt;
    return full_lower(value.get_ref<const std::string&>());
  };
  const Json* chosen = nullptr;
  if (qualifiers.empty()) {
    chosen = &results[0];
  } else {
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
  if (!name.is_string() || !latitude.is_number() || !longitude.is_number()) return std::nullopt;
  const Json& country = member(*chosen, "country");
  GeoMatch match;
  match.place =
      Place{name.get<std::string>(), country.is_string() ? country.get<std::string>() : std::string(),
            latitude.get<double>(), longitude.get<double>()};
  match.label = match.place.name;
  const Json& admin1 = member(*chosen, "admin1");
  if (const auto region = lowered(admin1);
      region && std::ranges::find(qualifiers, *region) != qualifiers.end())
    match.label += ", " + admin1.get<std::string>();
  if (!match.place.country.empty()) match.label += ", " + match.place.country;
  return match;
}

std::expected<GeoMatch, std::string> geocode_query(std::string_view typed) {
  const auto comma = typed.find(',');
  const std::string name = trimmed(typed.substr(0, comma));
  auto results = geocode_city(name, comma == std::string_view::npos ? "1" : "100");
  if (!results) return std::unexpected(results.error());
  auto match = parse_geocode_results(typed, *results);
  if (!match) return std::unexpected("city:" + std::string(typed));
  return std::move(*match);
}

std::optional<std::string> save_city_place(std::string_view city, const std::optional<Place>& place) {
  return change_top([&](TopPrefs& prefs) {
    prefs.city = trimmed(city);
    prefs.place = place;
  });
}

std::optional<std::string> read_geolocation_city(std::string_view body) {
  auto parsed = parse_json(body, JsonLimits{kMaxReplyBytes});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& city = member(*parsed, "city");
  if (!city.is_string() || blank(city.get_ref<const std::string&>())) return std::nullopt;
  return trimmed(city.get_ref<const std::string&>());
}

std::expected<Json, std::string> weather() {
  const TopPrefs prefs = load_top_or_default();
  Place place;
  if (prefs.place && !blank(prefs.city)) {
    place = *prefs.place;
  } else {
    std::string lookup;
    if (!blank(prefs.city)) {
      lookup = trimmed(prefs.city);
    } else {
      std::optional<std::string> located;
      if (auto geo = fetch(kGeoHost, "/v1/ip/geo.json", {})) located = read_geolocation_city(geo->body);
      if (located) {
        lookup = *located;
        (void)save_city_place(lookup, std::nullopt);
      } else {
        lookup = std::string(kDefaultCity);
      }
    }
    auto results = geocode_city(lookup, "1");
    if (!results) return std::unexpected(results.error());
    auto match = parse_geocode_results("", *results);
    if (!match) {
      auto query = geocode_query(lookup);
      if (!query) return std::unexpected(query.error());
      match = std::move(*query);
    }
    place = match->place;
    // Stored only for the city it was found for, so that later calls skip the lookup.
    {
      std::lock_guard lock(top_store_lock());
      if (auto again = load_top_store(top_json_path()); again && again->city == lookup) {
        again->place = place;
        (void)save_top_prefs(*again);
      }
    }
  }
  {
    std::lock_guard lock(coords_mutex());
    coords() = std::pair{place.latitude, place.longitude};
  }
  auto forecast = get_json(
      kForecastHost, "/v1/forecast",
      {{"latitude", plain_decimal(place.latitude)},
       {"longitude", plain_decimal(place.longitude)},
       {"current",
        "temperature_2m,weather_code,apparent_temperature,relative_humidity_2m,wind_speed_10m,uv_index"},
       {"hourly", "temperature_2m,weather_code,precipitation_probability"},
       {"daily", "temperature_2m_max,temperature_2m_min,weather_code,sunrise,sunset"},
       {"forecast_days", "5"},
       {"timezone", "auto"}});
  if (!forecast) return std::unexpected(forecast.error());
  return weather_reply(*forecast, place.name);
}

std::optional<std::pair<double, double>> weather_coords() {
  std::lock_guard lock(coords_mutex());
  return coords();
}

void forget_weather_coords() {
  std::lock_guard lock(coords_mutex());
  coords().reset();
}

Json read_air_quality(const Json& reply) {
  const Json& current = member(reply, "current");
  const Json eu = number_or_null(member(current, "european_aqi"));
  const Json us = number_or_null(member(current, "us_aqi"));
  if (eu.is_null() && us.is_null()) return nullptr;
  return json_object_of({{"eu", eu}, {"us", us}});
}

std::expected<Json, std::string> air_quality() {
  const auto place = weather_coords();
  if (!place) return Json(nullptr);
  auto fetched = fetch(kAirHost, "/v1/air-quality",
                       {{"latitude", plain_decimal(place->first)},
                        {"longitude", plain_decimal(place->second)},
                        {"current", "european_aqi,us_aqi"}});
  if (!fetched) return std::unexpected(fetched.error());
  // The client reads no body of an error answer, and an error holds no index.
  if (fetched->status < 200 || fetched->status > 299) return Json(nullptr);
  auto reply = read_reply(fetched->body);
  if (!reply) return std::unexpected(reply.error());
  return read_air_quality(*reply);
}

std::string weather_units() {
  const TopPrefs prefs = load_top_or_default();
  if (prefs.units == "imperial" || prefs.units == "metric") return *prefs.units;
  const auto country = platform::get_locale_country();
  if (!country || country->empty() || country->size() != 2) return "metric";
  std::string code;
  for (const char16_t c : *country) {
    if (c > 0x7F) return "metric";
    code += ascii_upper(static_cast<char>(c));
  }
  static constexpr std::array<std::string_view, 14> kImperial = {"US", "PR", "GU", "VI", "AS", "MP", "UM",
                                                                 "MH", "FM", "BS", "BZ", "KY", "PW", "LR"};
  return std::ranges::find(kImperial, code) != kImperial.end() ? "imperial" : "metric";
}

std::optional<std::string> set_weather_units(std::string_view units, const EventOutlet& events) {
  if (units != "imperial" && units != "metric") return std::string("units");
  if (auto error = change_top([&](TopPrefs& prefs) { prefs.units = std::string(units); })) return error;
  emit_to_vask_windows(events, "wx-units", Json(std::string(units)));
  return std::nullopt;
}

std::string weather_city() {
  const TopPrefs prefs = load_top_or_default();
  return blank(prefs.city) ? std::string(kDefaultCity) : prefs.city;
}

std::expected<std::string, std::string> set_weather_city(std::string_view city, const EventOutlet& events) {
  const std::string text = trimmed(city);
  if (text.empty()) {
    if (auto error = save_city_place(city, std::nullopt)) return std::unexpected(*error);
    emit_to_vask_windows(events, "wx-city", nullptr);
    return std::string();
  }
  auto match = geocode_query(text);
  if (!match) {
    if (match.error().starts_with("city:"))
      return std::unexpected("No place matches " + text +
                             ". Check the spelling, or add the country, such as Lisbon, Portugal.");
    return std::unexpected(
        std::string("Could not reach the weather service, so the city is not saved. Check your connection, "
                    "then try again."));
  }
  if (auto error = save_city_place(city, match->place)) return std::unexpected(*error);
  emit_to_vask_windows(events, "wx-city", nullptr);
  return match->label;
}

void install_weather_commands(CommandHandlers& h) {
  h.weather = [](Call&, WeatherArgs&) -> Outcome {
    auto reply = weather();
    if (!reply) return std::unexpected(reply.error());
    return Answer(std::move(*reply));
  };
  h.air_quality = [](Call&, AirQualityArgs&) -> Outcome {
    auto reply = air_quality();
    if (!reply) return std::unexpected(reply.error());
    return Answer(std::move(*reply));
  };
  h.weather_units = [](Call&, WeatherUnitsArgs&) -> Outcome { return Answer(Json(weather_units())); };
  h.set_weather_units = [](Call& call, SetWeatherUnitsArgs& a) -> Outcome {
    if (auto error = set_weather_units(a.units, call.services().events)) return std::unexpected(*error);
    return Answer(Json(nullptr));
  };
  h.weather_city = [](Call&, WeatherCityArgs&) -> Outcome { return Answer(Json(weather_city())); };
  h.set_weather_city = [](Call& call, SetWeatherCityArgs& a) -> Outcome {
    auto label = set_weather_city(a.city, call.services().events);
    if (!label) return std::unexpected(label.error());
    return Answer(Json(std::move(*label)));
  };
}

}  // namespace velmoth::day
