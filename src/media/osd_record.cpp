/*
 * Turns a record into two numbers in text and back, refusing the text as a whole when either
 * number is missing or malformed.
 */
#include "media/osd_record.hpp"

#include <charconv>

namespace velmoth {

std::string write_osd_record(const OsdRecord& r) {
  return std::to_string(r.window) + " " + std::to_string(r.style);
}

std::optional<OsdRecord> parse_osd_record(std::string_view text) {
  if (text.size() > kMaxOsdRecordBytes) return std::nullopt;
  std::int64_t values[2] = {0, 0};
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  for (auto& value : values) {
    const auto start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start);
    // For a last word with no blank after it, the minimum turns npos into the remaining length.
    const std::string_view word = text.substr(0, std::min(text.find_first_of(kBlanks), text.size()));
    const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be consumed, so "12x" fails, as does a number outside 64 bits.
    if (ec != std::errc() || ptr != word.data() + word.size()) return std::nullopt;
    text.remove_prefix(word.size());
  }
  return OsdRecord{values[0], values[1]};
}

}  // namespace velmoth
