// The transcripts found inside WSL distributions, as the WSL thread publishes them for the
// session scan, and the local day folder of Codex's rollouts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/breakable_mutex.hpp"

namespace velmoth {

struct WslFileRecord {
  std::string path;            // "\\wsl.localhost\Ubuntu\home\dev\.claude\projects\p\x.jsonl"
  std::uint64_t modified = 0;  // Unix seconds
  std::uint64_t size = 0;
  bool operator==(const WslFileRecord&) const = default;
};

// Written whole by the WSL thread once per pass; copied by the session scan.
Breakable<std::vector<WslFileRecord>>& wsl_files();
// A copy taken under the lock (empty when the lock broke).
std::vector<WslFileRecord> wsl_files_copy();

// "YYYY\MM\DD" of the local calendar date (the machine's time zone) of `now` minus `days_back`
// days of 86,400 s; none when the date is out of range.
std::optional<std::string> codex_day_folder(std::uint64_t now, unsigned days_back);

}  // namespace velmoth
