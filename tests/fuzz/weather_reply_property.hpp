// What must hold for any reply of the weather services: reading it never crashes and never gives
// half an answer. The first byte picks the reader (the forecast reduction, the geocoding pick
// with a typed text cut from the input, the air-quality reader, the IP geolocation reader), the
// rest is the reply. Used by the libFuzzer target and replayed over the committed seeds by the
// weather tests.
#pragma once

#include <string>
#include <string_view>

#include "day/weather_reply.hpp"

namespace velmoth::fuzz {

// Empty when the property holds, else what went wrong.
inline std::string weather_reply_property_failure(std::string_view input) {
  if (input.empty()) return {};
  const unsigned choice = static_cast<unsigned char>(input[0]) % 4;
  std::string_view text = input.substr(1);
  if (choice == 3) {
    const auto city = day::read_geolocation_city(text);
    if (city && (city->empty() || city->front() == ' ' || city->back() == ' '))
      return "a blank or untrimmed city";
    return {};
  }
  std::string typed;
  if (choice == 1) {  // "typed text" NUL reply
    const auto nul = text.find('\0');
    if (nul == std::string_view::npos) return {};
    typed = std::string(text.substr(0, nul));
    text = text.substr(nul + 1);
  }
  const auto reply = parse_json(text, JsonLimits{day::kMaxWeatherReplyBytes});
  if (!reply) return {};
  if (choice == 0) {
    const auto answer = day::weather_reply(*reply, "X");
    if (!answer) return answer.error() == "shape" ? "" : "an error other than shape: " + answer.error();
    if (answer->size() != 19) return "a reply without its 19 keys";
    if ((*answer)["hourly"].size() > 6 || (*answer)["daily"].size() > 5 || (*answer)["day"].size() > 24)
      return "too many entries";
    if (!(*answer)["temp"].is_number() || !(*answer)["icon"].is_string()) return "a reply without its values";
    (void)dump_json(*answer);
    return {};
  }
  if (choice == 1) {
    const auto match = day::parse_geocode_results(typed, *reply);
    if (match && !match->label.starts_with(match->place.name)) return "a label without the name";
    return {};
  }
  const Json air = day::read_air_quality(*reply);
  if (!air.is_null() && (!air.is_object() || air.size() != 2 || (air["eu"].is_null() && air["us"].is_null())))
    return "a half air-quality answer";
  return {};
}

}  // namespace velmoth::fuzz
