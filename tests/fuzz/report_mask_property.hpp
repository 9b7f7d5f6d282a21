// What must hold for any log line and profile folder: masking never crashes, keeps at most 300
// characters, and leaves no link behind (no "://" survives). The input's first line is
// USERPROFILE, the rest the log line. Used by the libFuzzer target and replayed over the
// committed seeds by the diagnostics tests.
#pragma once

#include <string>
#include <string_view>

#include "base/text.hpp"
#include "maint/report_mask.hpp"

namespace velmoth::fuzz {

// Empty when the property holds, else what went wrong.
inline std::string report_mask_property_failure(std::string_view input) {
  const auto lf = input.find('\n');
  const std::string_view profile = lf == std::string_view::npos ? std::string_view() : input.substr(0, lf);
  const std::string line = to_valid_utf8(lf == std::string_view::npos ? input : input.substr(lf + 1));
  const std::string masked = mask_log_line(line, profile);
  if (to_utf32(masked).size() > 300) return "longer than 300 characters";
  if (masked.find("://") != std::string::npos) return "a link survived: " + masked;
  return {};
}

}  // namespace velmoth::fuzz
