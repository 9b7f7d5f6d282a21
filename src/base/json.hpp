// JSON as the program reads and writes it: members keep their order, floats are written in
// their shortest round-trip form, and the strict reader refuses what a lenient one would let
// through (duplicate keys, invalid UTF-8).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmoth {

using Json = nlohmann::ordered_json;

// Compact when indent < 0, else pretty-printed with that many blanks per level.
std::string dump_json(const Json& value, int indent = -1);

// Parses one JSON text. Refuses duplicate keys in any object, invalid UTF-8 and trailing
// content; the error says what was wrong and where.
std::expected<Json, std::string> parse_json_strict(std::string_view text);

// Parses leniently (later duplicate keys win), for texts from outside we only read from.
std::expected<Json, std::string> parse_json(std::string_view text);

// Shortest text that reads back as exactly `value` ("1.0", "0.1", "1e+300").
std::string format_double(double value);

}  // namespace velmoth
