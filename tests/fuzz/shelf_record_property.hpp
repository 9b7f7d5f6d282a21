// What must hold for any text found in a `.meta.json` or given as a file name: a record that
// reads is written back to a text that reads the same; the name a file is held under is always a
// bare, short file name Windows accepts (never a device name, never one of the shelf's own).
// Used by the libFuzzer target and replayed over the committed seeds by the shelf tests.
#pragma once

#include <string>
#include <string_view>

#include "base/text.hpp"
#include "shelf/shelf_record.hpp"

namespace velmoth::fuzz {

inline std::string shelf_name_failure(std::string_view given) {
  const std::string held = shelf::shelf_safe_name(given);
  if (!shelf::is_bare_file_name(held)) return "a held name is not a bare file name: " + held;
  if (!is_valid_utf8(held)) return "a held name is not UTF-8";
  const std::u32string chars = to_utf32(held);
  if (chars.size() > 120) return "a held name is longer than 120 characters: " + held;
  for (char32_t c : chars)
    if (c < 0x20 || std::u32string_view(U"<>:\"|?*").find(c) != std::u32string_view::npos)
      return "a held name keeps a character Windows refuses: " + held;
  if (held.back() == '.' || held.back() == ' ') return "a held name ends in a dot or blank: " + held;
  std::string stem = held.substr(0, held.find('.'));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '\t')) stem.pop_back();
  stem = ascii_lower(stem);
  for (const char* device : {"con", "prn", "aux", "nul"})
    if (stem == device) return "a held name is a device name: " + held;
  if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' &&
      stem[3] <= '9')
    return "a held name is a device name: " + held;
  if (equals_ignoring_ascii_case(held, ".meta.json") || equals_ignoring_ascii_case(held, ".thumb.png"))
    return "a held name is one of the shelf's own: " + held;
  return {};
}

// Empty when the properties hold, else what went wrong.
inline std::string shelf_record_property_failure(std::string_view text) {
  if (auto item = shelf::shelf_parse_meta(text)) {
    const auto again = shelf::shelf_parse_meta(shelf::shelf_meta_text(*item));
    if (!again || *again != *item) return "a written record does not read back";
  }
  return shelf_name_failure(text);
}

}  // namespace velmoth::fuzz
