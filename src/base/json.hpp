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
#include <utility>
#include <vector>

namespace velmoth {

using Json = nlohmann::ordered_json;

// Compact when indent < 0, else pretty-printed with that many blanks per level. Always valid
// UTF-8: bytes of a text that are not become U+FFFD, as to_valid_utf8 reads them.
std::string dump_json(const Json& value, int indent = -1);

// Arrays and objects nested deeper than this are refused by both readers, so that nothing
// deeper enters the program (copying, comparing and writing a value recurse per level).
inline constexpr int kJsonMaxDepth = 512;

// What one kind of input may hold, so that a peer's text costs a bounded time and memory: its
// length in bytes and the members of any one object (both unbounded unless the caller says);
// nesting past kJsonMaxDepth is refused whatever the kind. Each reader works in time linear in
// the text.
struct JsonLimits {
  std::size_t max_bytes = static_cast<std::size_t>(-1);
  std::size_t max_members = static_cast<std::size_t>(-1);
};

// Parses one JSON text. Refuses duplicate keys in any object, invalid UTF-8, trailing content
// and whatever passes `limits`; the error says what was wrong ("a text longer than N bytes",
// "an object with more than N members", "nesting deeper than 512 levels", "duplicate key `k`",
// or the reader's message with its place).
std::expected<Json, std::string> parse_json_strict(std::string_view text, const JsonLimits& limits = {});

// Parses leniently (a later duplicate key's value replaces the earlier one's, in its place),
// for texts from outside we only read from. The limits hold here too.
std::expected<Json, std::string> parse_json(std::string_view text, const JsonLimits& limits = {});

// An object of these members in this order, built without looking each key up; the keys must
// be distinct.
Json json_object_of(std::vector<std::pair<std::string, Json>> members);

// The text with every escape of half a surrogate pair that has no other half beside it
// (JavaScript writes one for such a string; the readers refuse it) rewritten as the escape of
// U+FFFD, as such a string reads in its Windows (UTF-16 to UTF-8) form. Everything else stays
// as it is: a text that is not JSON stays not JSON.
std::string mend_lone_surrogates(std::string_view text);

// The top-level member `key` of an object text when it is an integer, read without building
// anything and however deep the rest is nested, as long as it comes before whatever stops the
// reading. For answering a request whose text cannot be read as a whole.
std::optional<std::int64_t> peek_integer_member(std::string_view text, std::string_view key);

// Shortest text that reads back as exactly `value` ("1.0", "0.1", "1e+300").
std::string format_double(double value);

}  // namespace velmoth
