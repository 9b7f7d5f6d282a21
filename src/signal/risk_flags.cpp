/*
 * Flags the parts of a command text that deserve a second look. Each table pattern is searched for
 * in a copy of the text with ASCII letters lowered, and a hit that merely cuts through a longer
 * word is dropped. Positions are found as byte offsets and turned into UTF-16 units before they
 * are stored, and a final sort puts the hits of all patterns into text order. Nothing is kept
 * between calls.
 */
#include "signal/risk_flags.hpp"

#include <algorithm>
#include <array>

namespace velmoth {
namespace {

// Entries must be lower-case, since they are compared with the lowered text, and the size must
// match the list: a spare slot would be an empty pattern, on which front() is undefined. A new
// entry also narrows the Always rules, because always_offered refuses an ask with even one flag.
constexpr std::array<std::string_view, 51> kPatterns = {"rm -rf",
                                                        "rm -fr",
                                                        "rm -r",
                                                        "rmdir /s",
                                                        "rd /s",
                                                        "del /s",
                                                        "del /f",
                                                        "del /q",
                                                        "remove-item",
                                                        "format-volume",
                                                        "mkfs",
                                                        "dd if=",
                                                        "diskpart",
                                                        "curl",
                                                        "wget",
                                                        "invoke-webrequest",
                                                        "iwr",
                                                        "irm",
                                                        "invoke-restmethod",
                                                        "invoke-expression",
                                                        "iex",
                                                        "| sh",
                                                        "|sh",
                                                        "| bash",
                                                        "|bash",
                                                        "-encodedcommand",
                                                        "frombase64string",
                                                        "base64 -d",
                                                        "chmod 777",
                                                        "sudo",
                                                        "runas",
                                                        "git push --force",
                                                        "git push -f",
                                                        "git reset --hard",
                                                        "git clean",
                                                        "reg delete",
                                                        "reg add",
                                                        "set-executionpolicy",
                                                        "schtasks",
                                                        "shutdown",
                                                        "stop-computer",
                                                        "netsh",
                                                        "certutil",
                                                        "bitsadmin",
                                                        ".ssh",
                                                        "id_rsa",
                                                        ".aws",
                                                        ".env",
                                                        "credentials",
                                                        ".claude",
                                                        "<u+"};

bool is_word(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// UTF-16 code units of the UTF-8 bytes [0, end).
std::uint64_t utf16_units(std::string_view text, std::size_t end) {
  // A continuation byte counts nothing, a lead byte from 0xF0 up counts two (a surrogate pair),
  // and other bytes count one. In "é rm -rf" the hit is at byte 3 but at unit 2.
  std::uint64_t units = 0;
  for (std::size_t i = 0; i < end && i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) == 0x80) continue;
    units += b >= 0xF0 ? 2 : 1;
  }
  return units;
}

}  // namespace

std::vector<RiskFlag> risk_flags(std::string_view text) {
  // Lowering changes single ASCII bytes only, so an offset found in the copy is also valid in the
  // original text.
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::vector<RiskFlag> flags;
  for (std::string_view pattern : kPatterns) {
    for (std::size_t at = lower.find(pattern); at != std::string::npos;) {
      const std::size_t end = at + pattern.size();
      // The neighbours matter only where the pattern itself begins or ends with a letter or digit.
      // In "rm -rf" the pattern "rm -r" is followed by "f" and dropped, so only "rm -rf" is
      // flagged; ".env" is found in "my.env" but not in ".environment".
      const bool cut_before = is_word(pattern.front()) && at > 0 && is_word(lower[at - 1]);
      const bool cut_after = is_word(pattern.back()) && end < lower.size() && is_word(lower[end]);
      if (!cut_before && !cut_after) {
        const std::uint64_t start = utf16_units(text, at);
        flags.push_back({pattern == "<u+" ? "hidden character" : std::string(pattern), start,
                         utf16_units(text, end) - start});
        at = lower.find(pattern, end);
      } else {
        // A dropped match uses up no text: the search resumes one byte on, not behind it.
        at = lower.find(pattern, at + 1);
      }
    }
  }
  // Hits were gathered pattern by pattern, so they need sorting; ".ssh/id_rsa" gives ".ssh" at 0
  // and "id_rsa" at 5.
  std::stable_sort(flags.begin(), flags.end(),
                   [](const RiskFlag& a, const RiskFlag& b) { return a.at < b.at; });
  return flags;
}

}  // namespace velmoth
