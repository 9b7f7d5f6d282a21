// What must hold for any text found in osd-before.txt: it is refused or read as two numbers,
// never read past its end; a record that reads is written back to a text that reads the same.
// Used by the libFuzzer target and replayed over the committed seeds by the media tests.
#pragma once

#include <string>
#include <string_view>

#include "media/osd_record.hpp"

namespace velmoth::fuzz {

// Empty when the property holds, else what went wrong.
inline std::string osd_record_property_failure(std::string_view text) {
  const auto record = parse_osd_record(text);
  if (!record) return {};
  if (text.size() > kMaxOsdRecordBytes) return "read a text over the bound";
  const auto again = parse_osd_record(write_osd_record(*record));
  if (!again || *again != *record) return "a written record does not read back";
  return {};
}

}  // namespace velmoth::fuzz
