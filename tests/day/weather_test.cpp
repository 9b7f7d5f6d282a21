// The weather commands against local HTTPS stand-ins of the four outside services: the place
// chain and what it stores, the forecast reduced to the vask's reply, air quality, the units and
// the city search.
#include "day/weather.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "day/top_store.hpp"
#include "day/weather_servers.hpp"
#include "fuzz/weather_reply_property.hpp"
#include "platform/standin/locale_control.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::day {
namespace {

// Binary mode keeps the bytes as committed, which the byte-for-byte compare needs. A file that
// can't be opened reads as an empty string, not as an error.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VELMOTH_SOURCE_DIR) + "/tests/day/fixtures/weather/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The whole target as the client must send it. The server logs the raw target, so a changed order
// of parameters or a comma sent as "," and not "%2C" fails the compare.
constexpr const char* kForecastQuery =
    "/v1/forecast?latitude=38.71667&longitude=-9.13333"
    "&current=temperature_2m%2Cweather_code%2Capparent_temperature%2Crelative_humidity_2m%2Cwind_speed_10m"
    "%2Cuv_index&hourly=temperature_2m%2Cweather_code%2Cprecipitation_probability"
    "&daily=temperature_2m_max%2Ctemperature_2m_min%2Cweather_code%2Csunrise%2Csunset&forecast_days=5"
    "&timezone=auto";

// City and region share the name Lisbon, so "Lisbon, Lisbon" can match by its region while
// "Lisbon, Norway" finds nothing in the same answer.
const std::string kLisbonResults =
    R"({"results":[{"name":"Lisbon","admin1":"Lisbon","country":"Portugal","country_code":"PT",)"
    R"("latitude":38.71667,"longitude":-9.13333}]})";

class WeatherSink : public EventSink {
 public:
  // "bar" and "menu" are there to be passed over: the tests expect events at the "top" windows
  // alone.
  std::vector<std::string> labels{"bar", "top", "top-1", "menu", "top-2"};
  std::vector<std::string> sent;  // "label name payload"
  std::mutex mutex;
  void deliver(const EventTarget& target, std::string name,
               std::shared_ptr<const std::string> payload) override {
    std::lock_guard lock(mutex);
    // An event without a target label is written with "*", so a broadcast can't pass for a
    // delivery to a named window.
    sent.push_back(target.value_or("*") + " " + name + " " + *payload);
  }
  std::vector<std::string> window_labels() const override { return labels; }
};

// Each test starts with a working chain, Lisbon from the connection to the forecast, and replaces
// only the answers it is about.
class Weather : public test::StandinTest {
 protected:
  Weather() {
    // The remembered coordinates live outside the fixture and would pass from one test to the
    // next. The first chain test needs them gone, as it expects no air quality before any weather.
    forget_weather_coords();
    events.connect(sink);
    // The blanks around the city are deliberate: the search must ask for "Lisbon" and the store
    // must hold it trimmed.
    servers.geo->on("/v1/ip/geo.json", 200, R"({"city":" Lisbon ","country":"Portugal"})");
    servers.geocode->on("/v1/search", 200, kLisbonResults);
    servers.forecast->on("/v1/forecast", 200, fixture("forecast.json"));
  }
  ~Weather() override { forget_weather_coords(); }

  // The raw text, not the parsed store, so that a test can show that a refused change left the
  // file exactly as it was.
  std::string top_json() {
    std::ifstream in(machine.velmoth("top.json"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Builds the preferences from nothing, so a place or units left out are unset, not kept from an
  // earlier call. A failed ASSERT here leaves only this helper; the test goes on.
  void store(const std::string& city, std::optional<Place> place = std::nullopt,
             std::optional<std::string> units = std::nullopt) {
    TopPrefs prefs;
    prefs.city = city;
    prefs.place = std::move(place);
    prefs.units = std::move(units);
    ASSERT_TRUE(save_top_prefs(prefs));
  }

  test::WeatherServers servers;
  std::shared_ptr<WeatherSink> sink = std::make_shared<WeatherSink>();
  EventOutlet events;
};

TEST(WeatherReply, TheForecastReducedByteForByte) {
  const auto reply = weather_reply(Json::parse(fixture("forecast.json")), "Lisbon");
  ASSERT_TRUE(reply) << reply.error();
  std::string expected = fixture("reply.json");
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();
  EXPECT_EQ(dump_json(*reply), expected);
}

TEST(WeatherReply, WhatTheReductionRefusesAndWhatItLeavesEmpty) {
  const Json base = Json::parse(fixture("forecast.json"));
  // Gives the reply for the forecast with one spot changed. A discarded value means removal:
  // "/current/weather_code" is cut at its last slash, and "weather_code" is erased from
  // "/current". For "/hourly" the parent is the empty pointer, the whole document.
  const auto with = [&](const std::string& pointer, const Json& value) {
    Json f = base;
    if (value.is_discarded())
      f.at(Json::json_pointer(pointer.substr(0, pointer.rfind('/'))))
          .erase(pointer.substr(pointer.rfind('/') + 1));
    else
      f[Json::json_pointer(pointer)] = value;
    return weather_reply(f, "X");
  };
  // Null can't mark a removal, because null is itself one of the values tried.
  const Json gone = Json(Json::value_t::discarded);
  // The current values and the first day's range are required: a float code, a missing key, a
  // null, an empty list and a number sent as text each refuse the whole reply.
  for (const auto& [pointer, value] :
       std::vector<std::pair<std::string, Json>>{{"/current/weather_code", 2.0},
                                                 {"/current/weather_code", gone},
                                                 {"/current/temperature_2m", nullptr},
                                                 {"/daily/temperature_2m_max", Json::array()},
                                                 {"/daily/temperature_2m_min/0", "9"}}) {
    const auto r = with(pointer, value);
    EXPECT_EQ(r ? "no error" : r.error(), "shape") << pointer;
  }
  EXPECT_EQ(weather_reply(Json::parse("[1]"), "X").error(), "shape");

  // The hours are optional: without them the reply still comes, with empty lists and a null rain.
  const auto no_hours = with("/hourly", gone);
  ASSERT_TRUE(no_hours);
  EXPECT_EQ((*no_hours)["hourly"], Json::array());
  EXPECT_EQ((*no_hours)["day"], Json::array());
  EXPECT_EQ((*no_hours)["rain"], nullptr);

  // Without a current time every hour counts as coming: the first six readable ones.
  const auto no_now = with("/current/time", gone);
  ASSERT_TRUE(no_now);
  EXPECT_EQ((*no_now)["hourly"][0]["time"], "2026-12-12T13:00");
  EXPECT_EQ((*no_now)["rain"], 90.0);
  EXPECT_EQ((*no_now)["day"].size(), 9u);

  // A time without its date is not taken as a sunrise. The field turns empty, and the rest of the
  // reply stands.
  const auto early = with("/daily/sunrise/0", "05:12");
  ASSERT_TRUE(early);
  EXPECT_EQ((*early)["sunrise"], "");
  EXPECT_EQ((*early)["sunrises"][0], "2026-12-13T07:46");
}

TEST(WeatherReply, TheFuzzSeedsKeepTheProperty) {
  // Each seed is also tried cut short at every seventh byte, to cover broken JSON. A 20-byte seed
  // is cut at 0, 7 and 14; the check after the loop adds the full text, which the steps reach only
  // when the size is a multiple of 7.
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VELMOTH_SOURCE_DIR) +
                                                               "/tests/fuzz/weather_reply_seeds")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t cut = 0; cut <= text.size(); cut += 7)
      EXPECT_EQ(fuzz::weather_reply_property_failure(std::string_view(text).substr(0, cut)), "")
          << entry.path();
    EXPECT_EQ(fuzz::weather_reply_property_failure(text), "") << entry.path();
  }
}

TEST(WeatherText, QueryValues) {
  // Numbers go into the query without an exponent and without a trailing ".0", however large or
  // small.
  EXPECT_EQ(plain_decimal(51.5085), "51.5085");
  EXPECT_EQ(plain_decimal(40.0), "40");
  EXPECT_EQ(plain_decimal(-0.000001), "-0.000001");
  EXPECT_EQ(plain_decimal(1e21), "1000000000000000000000");
  // A blank becomes "+", "ã" becomes its two UTF-8 bytes, and "&" and "=" are escaped so that a
  // city name can't add a parameter.
  EXPECT_EQ(form_encode("São Paulo, BR&x=1"), "S%C3%A3o+Paulo%2C+BR%26x%3D1");
}

TEST_F(Weather, TheChainFromTheConnectionStoresThePlace) {
  // Must run before the first weather(), which is what supplies the coordinates.
  const auto none = air_quality();
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);  // no weather yet: no request
  EXPECT_TRUE(servers.air->log().empty());

  const auto reply = weather();
  ASSERT_TRUE(reply) << reply.error();
  std::string expected = fixture("reply.json");
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();
  EXPECT_EQ(dump_json(*reply), expected);
  // all_logs groups by server, not by time; the list matches the chain because each server had one
  // request.
  EXPECT_EQ(servers.all_logs(),
            (std::vector<std::string>{"/v1/ip/geo.json", "/v1/search?name=Lisbon&count=1", kForecastQuery}));
  const auto stored = load_top_store(top_json_path());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->city, "Lisbon");
  EXPECT_EQ(stored->place, (Place{"Lisbon", "Portugal", 38.71667, -9.13333}));

  // The stored place now answers for the city, so neither the geolocation nor the search is asked
  // again.
  servers.clear_logs();
  ASSERT_TRUE(weather());
  EXPECT_EQ(servers.all_logs(), (std::vector<std::string>{kForecastQuery}));

  servers.air->on("/v1/air-quality", 200, R"({"current":{"time":"x","us_aqi":42}})");
  const auto air = air_quality();
  ASSERT_TRUE(air);
  // An index missing from the answer is null on its own, and the whole number 42 comes out as
  // 42.0.
  EXPECT_EQ(dump_json(*air), R"({"eu":null,"us":42.0})");
  EXPECT_EQ(servers.air->log(),
            (std::vector<std::string>{
                "/v1/air-quality?latitude=38.71667&longitude=-9.13333&current=european_aqi%2Cus_aqi"}));
  // One unusable index is null beside the other; with neither, or with a refusal in JSON, the
  // whole answer is null. Only a body that is not JSON is an error.
  const struct {
    int status;
    std::string body;
    std::string answer;
  } airs[] = {{200, R"({"current":{"european_aqi":12.5,"us_aqi":"40"}})", R"({"eu":12.5,"us":null})"},
              {200, R"({"current":{}})", "null"},
              {200, "[]", "null"},
              {400, R"({"error":true,"reason":"bad"})", "null"},
              {200, "<html>", "error shape"}};
  for (const auto& a : airs) {
    servers.air->on("/v1/air-quality", a.status, a.body);
    const auto got = air_quality();
    EXPECT_EQ(got ? dump_json(*got) : "error " + got.error(), a.answer) << a.body;
  }
}

TEST_F(Weather, FallbacksAndErrors) {
  // A located city of blanks: London, looked up and never stored.
  servers.geo->on("/v1/ip/geo.json", 200, R"({"city":"   "})");
  servers.geocode->on(
      "/v1/search", 200,
      R"({"results":[{"name":"London","country":"United Kingdom","latitude":51.5085,"longitude":-0.12574}]})");
  ASSERT_TRUE(weather());
  EXPECT_EQ(servers.geocode->log(), (std::vector<std::string>{"/v1/search?name=London&count=1"}));
  EXPECT_FALSE(std::filesystem::exists(machine.velmoth("top.json")));
  // The fallback's coordinates are still remembered for air quality, though nothing was written to
  // disk.
  EXPECT_EQ(weather_coords(), (std::pair{51.5085, -0.12574}));

  // A stored place with a blank city is ignored.
  store(" ", Place{"Oslo", "Norway", 59.9, 10.7});
  servers.geo->on("/v1/ip/geo.json", 200, R"({"city":"Lisbon"})");
  servers.geocode->on("/v1/search", 200, kLisbonResults);
  ASSERT_TRUE(weather());
  EXPECT_EQ(load_top_or_default().city, "Lisbon");

  // A server that answers badly gives "shape", whatever its status; only one that can't be reached
  // gives "offline".
  servers.forecast->on("/v1/forecast", 400, R"({"error":true,"reason":"Bad latitude"})");
  EXPECT_EQ(weather().error(), "shape");
  servers.forecast->on("/v1/forecast", 200, "not json");
  EXPECT_EQ(weather().error(), "shape");
  servers.forecast.reset();  // stopped
  EXPECT_EQ(weather().error(), "offline");

  // No place is stored with the city, so it must be looked up. The forecast server is already
  // stopped, so the city error shows that the search fails before any forecast is asked for.
  store("Atlantis");
  servers.geocode->on("/v1/search", 200, R"({"generationtime_ms":0.2})");
  EXPECT_EQ(weather().error(), "city:Atlantis");
}

TEST_F(Weather, AQualifiedCityIsSearchedAgainByItsName) {
  store("Springfield, Illinois");
  // Answers set for a whole target win over the fixture's plain "/v1/search", so the two searches
  // can differ.
  servers.geocode->on("/v1/search?name=Springfield%2C+Illinois&count=1", 200, "{}");
  servers.geocode->on("/v1/search?name=Springfield&count=100", 200, R"({"results":[
      {"name":"Springfield","admin1":"Missouri","country":"United States","country_code":"US","latitude":37.2,"longitude":-93.3},
      {"name":"Springfield","admin1":"Illinois","country":"United States","country_code":"US","latitude":39.80172,"longitude":-89.64371}]})");
  const auto reply = weather();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(servers.geocode->log(),
            (std::vector<std::string>{"/v1/search?name=Springfield%2C+Illinois&count=1",
                                      "/v1/search?name=Springfield&count=100"}));
  // The second result is chosen because its region is Illinois; taking the first would store the
  // Missouri coordinates.
  EXPECT_EQ(load_top_or_default().place, (Place{"Springfield", "United States", 39.80172, -89.64371}));
  // 54 characters reach just past both coordinates, which is the part that depends on the chosen
  // place.
  EXPECT_EQ(servers.forecast->log().back().substr(0, 54),
            "/v1/forecast?latitude=39.80172&longitude=-89.64371&cur");
}

TEST_F(Weather, SettingTheCity) {
  store("Oslo", Place{"Oslo", "Norway", 59.9, 10.7});
  const std::string before = top_json();
  servers.geocode->on("/v1/search", 200, kLisbonResults);
  // The only result lies in Portugal, so the qualifier rules it out. The message quotes the input
  // trimmed, and neither the file nor the windows see a change.
  EXPECT_EQ(
      set_weather_city("  Lisbon, Norway ", events).error(),
      "No place matches Lisbon, Norway. Check the spelling, or add the country, such as Lisbon, Portugal.");
  EXPECT_EQ(top_json(), before);
  EXPECT_TRUE(sink->sent.empty());

  // The returned label carries the country, while the store keeps the city without it.
  EXPECT_EQ(set_weather_city("Lisbon, Lisbon", events), "Lisbon, Lisbon, Portugal");
  EXPECT_EQ(load_top_or_default().city, "Lisbon, Lisbon");
  EXPECT_EQ(sink->sent,
            (std::vector<std::string>{"top wx-city null", "top-1 wx-city null", "top-2 wx-city null"}));

  // A result without coordinates is not taken, even when a later one has them.
  servers.geocode->on(
      "/v1/search", 200,
      R"({"results":[{"name":"Paris","country":"France"},{"name":"Paris","country":"France","latitude":48.85,"longitude":2.35}]})");
  EXPECT_TRUE(set_weather_city("Paris", events).error().starts_with("No place matches Paris."));
  // No country: the name alone.
  servers.geocode->on("/v1/search", 200, R"({"results":[{"name":"Nowhere","latitude":1,"longitude":2}]})");
  EXPECT_EQ(set_weather_city("Nowhere", events), "Nowhere");
  // A missing country is stored as an empty string, and whole numbers are accepted as coordinates.
  EXPECT_EQ(load_top_or_default().place, (Place{"Nowhere", "", 1, 2}));

  servers.geocode.reset();
  // An unreachable search has its own message and leaves the previous city in place.
  EXPECT_EQ(set_weather_city("Bergen", events).error(),
            "Could not reach the weather service, so the city is not saved. Check your connection, then try "
            "again.");
  EXPECT_EQ(load_top_or_default().city, "Nowhere");

  // Blank input clears the city and its place. It succeeds with the search server stopped, so it
  // needs no lookup.
  EXPECT_EQ(set_weather_city(" \t", events), "");
  EXPECT_EQ(load_top_or_default().city, "");
  EXPECT_FALSE(load_top_or_default().place);
  EXPECT_EQ(weather_city(), "London");
  store("  Oslo");
  // A stored city comes back as it stands, with its leading blanks.
  EXPECT_EQ(weather_city(), "  Oslo");
}

TEST_F(Weather, UnitsFromTheStoreOrTheLocale) {
  // The country decides only when no valid unit is stored. "us" counts in lower case, but "USA" is
  // not a known code and falls to metric; a stored "Imperial" is not recognised, so GB gives
  // metric.
  const struct {
    std::optional<std::string> stored;
    std::string country;
    std::string answer;
  } cases[] = {{std::nullopt, "BS", "imperial"}, {std::nullopt, "GB", "metric"},
               {std::nullopt, "us", "imperial"}, {"Imperial", "GB", "metric"},
               {"metric", "US", "metric"},       {"imperial", "DE", "imperial"},
               {std::nullopt, "USA", "metric"}};
  for (const auto& c : cases) {
    store("", std::nullopt, c.stored);
    platform::standin::set_user_locale("0", c.country);
    EXPECT_EQ(weather_units(), c.answer) << c.country;
  }
  // With no stored unit and no readable locale, metric is the last resort.
  platform::standin::set_user_locale_failing();
  store("");
  EXPECT_EQ(weather_units(), "metric");

  const std::string before = top_json();
  // The match is exact: case and a trailing blank both count. A refusal returns "units", a success
  // returns no value.
  for (const char* wrong : {"Metric", "", "imperial "}) EXPECT_EQ(set_weather_units(wrong, events), "units");
  EXPECT_EQ(top_json(), before);
  EXPECT_EQ(set_weather_units("imperial", events), std::nullopt);
  EXPECT_EQ(weather_units(), "imperial");
  // The list holds only the accepted change, so the three refused values sent nothing. The payload
  // is JSON, hence the quotes around the unit.
  EXPECT_EQ(sink->sent, (std::vector<std::string>{"top wx-units \"imperial\"", "top-1 wx-units \"imperial\"",
                                                  "top-2 wx-units \"imperial\""}));
}

}  // namespace
}  // namespace velmoth::day
