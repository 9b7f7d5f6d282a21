// What the JSON readers must hold for any input text, for the fuzz target and the replay of its
// seeds in the suite: the text is read or refused with a reason, never a crash; the lenient
// reader reads what the library's reader reads, and reads a mended text as before; what the strict
// reader accepts the lenient one accepts as the same value, and it reads back the same once
// written (compact and pretty).
#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"

namespace velmoth::fuzz {

// Empty when the properties hold, else what broke.
inline std::string json_property_failure(std::string_view text) {
  (void)peek_integer_member(text, "id");
  auto strict = parse_json_strict(text);
  auto lenient = parse_json(text);
  // Mending lone surrogates leaves every readable text as it reads, and makes what it mends
  // readable unless something else is wrong with it.
  auto mended = parse_json(mend_lone_surrogates(text));
  if (lenient && (!mended || *mended != *lenient)) return "mending changed a text that read";
  if (lenient) {
    // The program's reader builds what the library's own reader builds (later duplicates win).
    try {
      if (Json::parse(text) != *lenient) return "the lenient reader read another value than the library";
    } catch (const Json::exception&) {
      return "the lenient reader read a text the library refuses";
    }
  }
  if (!strict) return strict.error().empty() ? "a refusal without a reason" : "";
  if (!lenient) return "the lenient reader refused what the strict one read: " + lenient.error();
  if (*lenient != *strict) return "the two readers read different values";
  for (int indent : {-1, 2}) {
    auto again = parse_json_strict(dump_json(*strict, indent));
    if (!again) return "a written value does not read back: " + again.error();
    if (*again != *strict) return "a written value reads back different";
  }
  return {};
}

}  // namespace velmoth::fuzz
