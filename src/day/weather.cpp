/*
 * Finds the coordinates of the user's city, or of the city their IP address points to, asks the
 * forecast for them and answers a reduced reply. `weather` runs that chain and leaves the
 * coordinates in a process-wide slot behind a mutex; `air_quality` reads only that slot, so it has
 * nothing to ask about until a `weather` call has found a place. The setters change top.json under
 * its lock and tell the windows only after a successful save. Failures travel as short texts in
 * the error value, which install_weather_commands hands on unchanged.
 */
#include "day/weather.hpp"

#include <algorithm>
#include <array>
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

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }
bool blank(std::string_view text) { return trim_white_space(text).empty(); }

struct Fetched {
  int status = 0;
  std::string body;
};

// One GET of https://host/path?query with the 15-second time-out: "offline" when it cannot be
// sent, "shape" when the body is too large to read.
std::expected<Fetched, std::string> fetch(std::string_view host, std::string_view path,
                                          const std::vector<std::pair<std::string, std::string>>& query) {
  platform::HttpRequest request;
  request.url = "https://" + std::string(host) + std::string(path);
  // Names and values are both encoded, so a "&" in a city stays part of the value: {"name", "São
  // Paulo"} becomes ?name=S%C3%A3o+Paulo. Host and path go in as they are, so callers must pass
  // them ready for a URL.
  for (std::size_t i = 0; i < query.size(); ++i)
    request.url += (i == 0 ? "?" : "&") + form_encode(query[i].first) + "=" + form_encode(query[i].second);
  request.timeout = kRequestTimeout;
  request.max_body_bytes = kMaxWeatherReplyBytes;
  auto answer = platform::http_get(request);
  if (!answer)
    return std::unexpected(
        std::string(answer.error().kind == platform::HttpErrorKind::TooLarge ? "shape" : "offline"));
  return Fetched{answer->status, std::move(answer->body)};
}

std::expected<Json, std::string> read_reply(const std::string& body) {
  auto parsed = parse_json(body, JsonLimits{kMaxWeatherReplyBytes});
  if (!parsed) return std::unexpected(std::string("shape"));
  return std::move(*parsed);
}

std::expected<Json, std::string> get_json(std::string_view host, std::string_view path,
                                          const std::vector<std::pair<std::string, std::string>>& query) {
  auto fetched = fetch(host, path, query);
  if (!fetched) return std::unexpected(fetched.error());
  return read_reply(fetched->body);
}

// Gives a reference into `object`, or to a shared null that lasts as long as the program, so the
// result must not outlive the object it was looked up in.
const Json& member(const Json& object, std::string_view key) {
  static const Json none;
  if (!object.is_object()) return none;
  const auto found = object.find(key);
  return found == object.end() ? none : *found;
}

std::mutex& coords_mutex() {
  static std::mutex m;
  return m;
}
// Touch this only with coords_mutex held. Empty means that no weather call has found a place yet,
// or that forget_weather_coords has run.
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
  // Held over load, change and save: two writers that loaded the same record would otherwise each
  // save their own copy, and the later save would drop the earlier change.
  std::lock_guard lock(top_store_lock());
  auto prefs = load_top_store(top_json_path());
  if (!prefs) return prefs.error();
  change(*prefs);
  if (auto saved = save_top_prefs(*prefs); !saved) return saved.error();
  return std::nullopt;
}

}  // namespace

std::expected<Json, std::string> geocode_city(std::string_view name, std::string_view count) {
  auto reply =
      get_json(kGeocodeHost, "/v1/search", {{"name", std::string(name)}, {"count", std::string(count)}});
  if (!reply) return std::unexpected(reply.error());
  // Copied into the answer, because the reference points into `reply`, which ends with this
  // function.
  return member(*reply, "results");
}

std::expected<GeoMatch, std::string> geocode_query(std::string_view typed) {
  const auto comma = typed.find(',');
  const std::string name = trimmed(typed.substr(0, comma));
  // "Lisbon" takes the first result, so one is enough. "Paris, Texas" asks for many, since the
  // wanted Paris may stand far down the list and parse_geocode_results picks it by the part after
  // the comma.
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

std::expected<Json, std::string> weather() {
  const TopPrefs prefs = load_top_or_default();
  Place place;
  // A stored place counts only together with a city; with a blank city the place is looked up
  // afresh.
  if (prefs.place && !blank(prefs.city)) {
    place = *prefs.place;
  } else {
    std::string lookup;
    if (!blank(prefs.city)) {
      lookup = trimmed(prefs.city);
    } else {
      std::optional<std::string> located;
      // A failure here, be it no connection or a reply without a city, leaves `located` empty and
      // falls back to kDefaultCity instead of failing the command.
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
      // The first search used the whole text. If that finds nothing for a stored "Springfield,
      // Illinois", this one searches "Springfield" alone and filters by "illinois".
      auto query = geocode_query(lookup);
      if (!query) return std::unexpected(query.error());
      match = std::move(*query);
    }
    place = match->place;
    // Stored only for the city it was found for, so that later calls skip the lookup.
    {
      // Taken only now, so that no request of this call runs while the lock is held. The city may
      // have changed meanwhile, hence the fresh load and the comparison: if the user switched from
      // "Oslo" to "Rome" during the lookup, Oslo's place must not be saved beside Rome. The
      // "London" fallback differs from a blank stored city, so it is not saved either.
      std::lock_guard lock(top_store_lock());
      if (auto again = load_top_store(top_json_path()); again && again->city == lookup) {
        again->place = place;
        (void)save_top_prefs(*again);
      }
    }
  }
  {
    // Set before the forecast request, so air_quality has a place to ask about even when that
    // request fails.
    std::lock_guard lock(coords_mutex());
    coords() = std::pair{place.latitude, place.longitude};
  }
  // weather_reply looks these names up in the answer: without temperature_2m under "current" it
  // reports "shape", while a missing uv_index only turns into null.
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
  // An unset optional equals neither text, so the dereference happens only when there is a value.
  if (prefs.units == "imperial" || prefs.units == "metric") return *prefs.units;
  const auto country = platform::get_locale_country();
  if (!country || country->empty() || country->size() != 2) return "metric";
  std::string code;
  for (const char16_t c : *country) {
    // Checked before the narrowing cast, which keeps only the low byte: U+0155 would turn into
    // 0x55, the letter U.
    if (c > 0x7F) return "metric";
    code += ascii_upper(static_cast<char>(c));
  }
  static constexpr std::array<std::string_view, 14> kImperial = {"US", "PR", "GU", "VI", "AS", "MP", "UM",
                                                                 "MH", "FM", "BS", "BZ", "KY", "PW", "LR"};
  return std::ranges::find(kImperial, code) != kImperial.end() ? "imperial" : "metric";
}

std::optional<std::string> set_weather_units(std::string_view units, const EventOutlet& events) {
  if (units != "imperial" && units != "metric") return std::string("units");
  // A returned text is an error, so the windows hear of the new units only once they are saved.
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
  // Clearing needs no lookup; with the city blank, the next weather call tries the IP lookup.
  if (text.empty()) {
    if (auto error = save_city_place(city, std::nullopt)) return std::unexpected(*error);
    emit_to_vask_windows(events, "wx-city", nullptr);
    return std::string();
  }
  auto match = geocode_query(text);
  if (!match) {
    // geocode_query uses the "city:" prefix for a search that worked but matched nothing;
    // "offline" and "shape" both get the connection text below.
    if (match.error().starts_with("city:"))
      return std::unexpected("No place matches " + text +
                             ". Check the spelling, or add the country, such as Lisbon, Portugal.");
    return std::unexpected(
        std::string("Could not reach the weather service, so the city is not saved. Check your connection, "
                    "then try again."));
  }
  // Saving the place with the city spares the next weather call its lookup. Nothing is written
  // before this point, so a failed lookup leaves the former city in force.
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
    // The optional holds an error, so a value means failure, the reverse of the expected results
    // in the handlers above.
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
