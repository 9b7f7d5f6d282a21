// The weather commands: the weather of the user's place (`weather`), the air quality there
// (`air_quality`), the units the pages show (`weather_units`, `set_weather_units`) and the
// city the weather is for (`weather_city`, `set_weather_city`).
//
// Four outside services are asked over HTTPS, each request a GET with a 15-second time-out:
// IP geolocation (kGeoHost "/v1/ip/geo.json"), geocoding (kGeocodeHost "/v1/search"), the
// forecast (kForecastHost "/v1/forecast") and air quality (kAirHost "/v1/air-quality"). The
// HTTP status of an answer is not looked at except where said: whatever body arrives is read as
// JSON (the client reads no body for a status outside 200-299, so such an answer has none).
// A request that cannot be sent or times out is "offline"; a body that is not JSON is "shape".
//
// The place and city live in top.json (day/top_store.hpp); every writer here holds the
// top.json writers' lock from its load to its save. Nothing else is kept but the coordinates
// of the last place a weather call got as far as its forecast request (weather_coords), which
// air_quality reads.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "core/commands_gen.hpp"
#include "core/events.hpp"
#include "day/top_store.hpp"
#include "day/weather_reply.hpp"

namespace velmoth::day {

inline constexpr std::string_view kGeoHost = "get.geojs.io";
inline constexpr std::string_view kGeocodeHost = "geocoding-api.open-meteo.com";
inline constexpr std::string_view kForecastHost = "api.open-meteo.com";
inline constexpr std::string_view kAirHost = "air-quality-api.open-meteo.com";

// The fallback city when the user has none and the IP lookup finds none.
inline constexpr std::string_view kDefaultCity = "London";

// ---- Places --------------------------------------------------------------------------------

// The "results" value of a geocoding search for `name` with `count` ("1" or "100"): null when
// the reply has none (or is not an object); "offline" or "shape".
std::expected<Json, std::string> geocode_city(std::string_view name, std::string_view count);
// The typed text (trimmed) looked up: the part before the first comma searched, with the count
// "100" when there is a comma, else "1"; "city:" and the text when nothing matches, or the
// search's error.
std::expected<GeoMatch, std::string> geocode_query(std::string_view typed);
// Stores the trimmed city and the place (none removes it) in top.json, keeping its other
// fields; the load's or save's error text.
std::optional<std::string> save_city_place(std::string_view city, const std::optional<Place>& place);

// ---- The commands --------------------------------------------------------------------------

// The weather command: the place (stored, else the city looked up, else the IP-located city
// looked up and stored, else "London"), then the forecast reduced by weather_reply. Errors:
// "offline", "shape", "city:" and the lookup text.
std::expected<Json, std::string> weather();

// The coordinates of the last place a weather call asked the forecast for.
std::optional<std::pair<double, double>> weather_coords();
void forget_weather_coords();  // for tests

// The air quality at weather_coords: null before the first weather call (no request) and for an
// answer outside 200-299; "offline" or "shape".
std::expected<Json, std::string> air_quality();

// "imperial" or "metric": top.json's units when exactly one of the two, else the user locale's
// country (imperial for US, PR, GU, VI, AS, MP, UM, MH, FM, BS, BZ, KY, PW, LR).
std::string weather_units();
// Stores "imperial" or "metric" (anything else answers "units" and writes nothing), then sends
// "wx-units" with it to `top` and to each "top-..." window in the order of the window list.
std::optional<std::string> set_weather_units(std::string_view units, const EventOutlet& events);

// The stored city when not blank, else "London".
std::string weather_city();
// Looks the typed city up and stores it with its place (a blank text clears both); then
// "wx-city" to `top` and each "top-..." window. Answers the place's label ("" when cleared),
// or "No place matches ...", "Could not reach the weather service ..." or a store error.
std::expected<std::string, std::string> set_weather_city(std::string_view city, const EventOutlet& events);

void install_weather_commands(CommandHandlers& h);

}  // namespace velmoth::day
