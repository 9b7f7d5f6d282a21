// The text of osd-before.txt: Windows' flyout window and its extended style before the program
// hid it, as two signed decimal 64-bit numbers with one blank between them. Read back from
// whatever the file holds after a crash: the first two whitespace-separated words must both be
// such numbers, anything after them is ignored, and a text over 256 bytes is not a record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmoth {

struct OsdRecord {
  std::int64_t window = 0;
  std::int64_t style = 0;
  friend bool operator==(const OsdRecord&, const OsdRecord&) = default;
};

inline constexpr std::size_t kMaxOsdRecordBytes = 256;

std::string write_osd_record(const OsdRecord& record);
std::optional<OsdRecord> parse_osd_record(std::string_view text);

}  // namespace velmoth
