// The readers of forecast entries, condition codes, places and typed cities.
#include "day/weather_readers.hpp"

#include <gtest/gtest.h>

namespace velmoth::day {
namespace {

// Feeds the weather readers parsed JSON or typed text and compares what they return. The forecast
// readers take an object of parallel arrays, an index and the time at that index, and answer with
// an entry only when the values they need are there. Codes, cities and stored places are checked
// mostly from tables of inputs.
TEST(WeatherReaders, CodeWords) {
  // The rows include codes outside the known ones: 68, 83, 100 and negatives fall back to Cloudy.
  // The sign counts, since 61 is rain but -61 is not.
  const struct {
    std::int64_t code;
    std::string_view icon, words;
  } cases[] = {{0, "sun", "Clear"},           {1, "sun", "Mostly clear"}, {2, "cloud", "Partly cloudy"},
               {3, "cloud", "Overcast"},      {48, "fog", "Fog"},         {51, "rain", "Drizzle"},
               {66, "rain", "Rain"},          {68, "cloud", "Cloudy"},    {80, "rain", "Rain"},
               {83, "cloud", "Cloudy"},       {77, "snow", "Snow"},       {86, "snow", "Snow"},
               {96, "storm", "Thunderstorm"}, {100, "cloud", "Cloudy"},   {-1, "cloud", "Cloudy"},
               {-61, "cloud", "Cloudy"}};
  for (const auto& c : cases) EXPECT_EQ(weather_code_words(c.code), (CodeWords{c.icon, c.words})) << c.code;
  // Only JSON integers are codes.
  EXPECT_EQ(weather_code_of(Json::parse("-3")), -3);
  // 3.0 and 3e0 are whole but parse as floating point. The last number is 2^64 - 1, too large for
  // a signed 64-bit code.
  for (const char* not_code : {"3.0", "3e0", "\"3\"", "null", "18446744073709551615"})
    EXPECT_FALSE(weather_code_of(Json::parse(not_code))) << not_code;
}

TEST(WeatherReaders, EntriesSkipWhatIsMissing) {
  // Only the first and last hours survive: the second has no temperature, the third a time that is
  // not text, the fourth a code written as 95.0.
  const Json hourly = Json::parse(R"({
    "time": ["T1", "T2", 7, "T4", "T5"],
    "temperature_2m": [1, null, 3, 4.5, 5],
    "weather_code": [0, 1, 2, 95.0, 61]
  })");
  std::vector<std::string> read;
  for (std::size_t i = 0; i < hourly["time"].size(); ++i)
    if (auto h = read_forecast_hour(hourly, i, hourly["time"][i])) read.push_back(h->time + ":" + h->icon);
  EXPECT_EQ(read, (std::vector<std::string>{"T1:sun", "T5:rain"}));
  // No probabilities: still hours, each without rain; a short array counts as missing.
  const auto hour = read_day_hour(hourly, 4, hourly["time"][4]);
  ASSERT_TRUE(hour);
  EXPECT_FALSE(hour->rain);
  const Json rainy = Json::parse(R"({"time":["A","B"],"temperature_2m":[1,2],"weather_code":[0,0],
                                     "precipitation_probability":[30]})");
  EXPECT_EQ(read_day_hour(rainy, 0, rainy["time"][0])->rain, 30.0);
  EXPECT_FALSE(read_day_hour(rainy, 1, rainy["time"][1])->rain);

  const Json daily = Json::parse(R"({"time":["D1","D2"],"weather_code":[71,2],
                                     "temperature_2m_max":[3,4],"temperature_2m_min":[-1]})");
  const auto day = read_forecast_day(daily, 0, daily["time"][0]);
  ASSERT_TRUE(day);
  EXPECT_EQ(day->icon, "snow");
  EXPECT_EQ(day->low, -1.0);
  // D2 has no minimum because that array holds one value, and a day without it is dropped, whereas
  // an hour without rain is kept.
  EXPECT_FALSE(read_forecast_day(daily, 1, daily["time"][1]));

  EXPECT_EQ(collect_time_texts(Json::parse(R"(["2026-12-12T05:12", "05:12", 3, "2026-12-13T05:13"])")),
            (std::vector<std::string>{"2026-12-12T05:12", "2026-12-13T05:13"}));
  EXPECT_TRUE(collect_time_texts(Json::parse("{}")).empty());
}

TEST(WeatherReaders, TypedCityQualifiers) {
  // Qualifiers are the parts after the first comma, trimmed, lower-cased and without empty ones.
  // UK and USA become gb and us, while Deutschland stays a word.
  const struct {
    std::string_view typed;
    std::vector<std::string> qualifiers;
  } cases[] = {
      {"London,  UK ", {"gb"}},
      {"Portland, USA", {"us"}},
      {"Lisbon, , Portugal", {"portugal"}},
      {"Paris", {}},
      {",Portugal", {"portugal"}},
      {"München, BAYERN, Deutschland", {"bayern", "deutschland"}},
      {"Istanbul, \u0130STANBUL\u00a0", {"i\u0307stanbul"}},  // full lower-casing, NBSP trimmed
      {"Köln, \u1E9E", {"\u00df"}},
  };
  for (const auto& c : cases) EXPECT_EQ(city_qualifiers(c.typed), c.qualifiers) << c.typed;
}

TEST(WeatherReaders, StoredPlace) {
  // The result has two levels: the outer says whether the value could be read, the inner whether
  // there is a place. null is readable and means none.
  const auto null_place = read_place(Json(nullptr));
  ASSERT_TRUE(null_place);
  EXPECT_FALSE(*null_place);
  const auto place =
      read_place(Json::parse(R"({"name":"Oslo","country":"Norway","latitude":59.9,"longitude":10,"x":1})"));
  ASSERT_TRUE(place && *place);
  EXPECT_EQ(**place, (Place{"Oslo", "Norway", 59.9, 10}));
  for (const char* bad : {R"({"name":"Oslo","latitude":59.9,"longitude":10})",
                          R"({"name":"Oslo","country":"N","latitude":"59.9","longitude":10})", "[]", "3"})
    EXPECT_FALSE(read_place(Json::parse(bad))) << bad;
}

}  // namespace
}  // namespace velmoth::day
