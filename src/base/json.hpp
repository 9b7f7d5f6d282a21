// JSON as the program reads and writes it: members keep their order, floats are written in
// their shortest round-trip form, and the strict reader refuses what a lenient one would let
// through (duplicate keys, invalid UTF-8).
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmoth {

using Json = nlohmann::ordered_json;

// Compact when indent < 0, else pretty-printed with that many blanks per level.
std::string dump_json(const Json& value, int indent = -1);

// Arrays and objects nested deeper than this are refused by both readers, so that nothing
// deeper enters the program (copying, comparing and writing a value recurse per level).
inline constexpr int kJsonMaxDepth = 512;

// Parses one JSON text. Refuses duplicate keys in any object, invalid UTF-8, trailing content
// and nesting past kJsonMaxDepth; the error says what was wrong and where.
std::expected<Json, std::string> parse_json_strict(std::string_view text);

// Parses leniently (later duplicate keys win), for texts from outside we only read from.
// Nesting past kJsonMaxDepth is refused here too.
std::expected<Json, std::string> parse_json(std::string_view text);

// The top-level member `key` of an object text when it is an integer, read without building
// anything and however deep the rest is nested, as long as it comes before whatever stops the
// reading. For answering a request whose text cannot be read as a whole.
std::optional<std::int64_t> peek_integer_member(std::string_view text, std::string_view key);

// Shortest text that reads back as exactly `value` ("1.0", "0.1", "1e+300").
std::string format_double(double value);

}  // namespace velmoth
