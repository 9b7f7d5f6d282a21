// Release versions as the updater compares them: semantic versions (MAJOR.MINOR.PATCH with an
// optional pre-release after "-" and build metadata after "+"), ordered by their precedence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; empty for a release
  std::string build;             // build metadata; never part of the order
};

// Nothing unless the whole text is a version: no leading "v", no blanks, numbers without
// leading zeros (build metadata excepted), identifiers of ASCII letters, digits and "-".
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: the numbers in turn, then a pre-release ranks below the release; identifiers
// compare one by one, numeric ones as numbers and below alphanumeric ones, which compare as
// ASCII; a shorter list that matches so far ranks lower. Build metadata does not count.
// Negative, zero or positive as a is older than, as old as, or newer than b.
int compare_semver(const SemVer& a, const SemVer& b);

// True when both texts are versions and a is newer than b.
bool compare_versions(std::string_view a, std::string_view b);

}  // namespace velmoth
