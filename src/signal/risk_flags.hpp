// The spots of an ask's detail that deserve a second look (deleting, downloading and running,
// encoded commands, raised rights, rewritten history, the registry and scheduled tasks, keys and
// credentials, hidden characters), found by a fixed table of lower-case patterns. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth {

struct RiskFlag {
  std::string what;       // the pattern, or "hidden character" for "<u+"
  std::uint64_t at = 0;   // UTF-16 code units before the spot
  std::uint64_t len = 0;  // UTF-16 code units of the spot
  bool operator==(const RiskFlag&) const = default;
};

// Every non-overlapping hit of each pattern in the text with ASCII letters lowered, except
// where a pattern that begins (ends) with a letter or digit has one just before (after) it;
// sorted by position, the table's order kept among equal positions.
std::vector<RiskFlag> risk_flags(std::string_view text);

}  // namespace velmoth
