// What must hold for any block a program sends to the taskbar window: the tray record reader
// refuses it or reads it, never past its end, on any Windows build; what it reads stays within
// the record's own limits (a tip of at most 128 UTF-16 units as valid UTF-8, a GUID only when
// flagged and inside the usable length). The app-bar view reads 64-byte blocks only. Used by the
// libFuzzer target and replayed over the committed seeds by the tray tests. The first byte of
// the input picks the Windows build the record is read for.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/text.hpp"
#include "tray/tray_record.hpp"

namespace velmoth::fuzz {

inline constexpr std::uint32_t kTrayFuzzBuilds[] = {0, 19045, 21999, 22000, 22631, 26300};

// Empty when the property holds, else what went wrong.
inline std::string tray_record_property_failure(std::span<const std::uint8_t> input) {
  if (input.empty()) return {};
  const std::uint32_t build = kTrayFuzzBuilds[input[0] % std::size(kTrayFuzzBuilds)];
  const auto bytes = input.subspan(1);
  const auto read = read_tray_record(bytes, build);
  const bool fixed = build >= 1 && build <= 21'999;
  if (read) {
    if (bytes.size() < (fixed ? kTrayRecordSize : 12)) return "read a block shorter than the layout";
    if (!is_valid_utf8(read->tip)) return "a tip that is not UTF-8";
    if (to_utf16(read->tip).size() > 128) return "a tip longer than its field";
    if (read->guid && !(read->flags & kNIF_GUID)) return "a GUID without NIF_GUID";
    if (read->guid && bytes.size() < 960) return "a GUID past the block";
    if (read->info && !(read->flags & kNIF_INFO)) return "a balloon without NIF_INFO";
  } else if (read.error().logged != fixed) {
    return "the log line is due exactly on the fixed-layout builds";
  }
  const auto bar = read_app_bar_record(bytes);
  if (bar.has_value() != (bytes.size() >= kAppBarRecordSize)) return "app-bar view of the wrong length";
  return {};
}

}  // namespace velmoth::fuzz
