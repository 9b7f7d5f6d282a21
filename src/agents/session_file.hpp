// Claude Code's session files, `.claude\sessions\<digits>.json` in the profile folder: each names
// an agent's process id, its Claude Code session id, the process's start time, its folder and
// the session's name. The reader takes a file's text and never fails: what does not count is
// none (damaged, not an object, a missing or ill-typed pid or sessionId).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmoth {

// One of Claude Code's session files: `.claude\sessions\<digits>.json` in the profile folder,
// at most 16,384 bytes.
inline constexpr std::size_t kSessionFileMaxBytes = 16384;
struct SessionFile {
  std::uint64_t pid = 0;
  std::string session_id;
  std::uint64_t proc_start = 0;  // file-time units (100 ns since 1601); 0: not given
  std::string cwd;
  std::string name;
};
// Reads one file's text: leading byte-order marks skipped; an object with a non-negative integer
// `pid` and a text `sessionId`. `procStart` may be an integer or a text of digits (else 0); `cwd`
// and `name` are empty when missing or not texts. None for anything else.
std::optional<SessionFile> read_session_file(std::string_view text);
// Whether a directory entry's name is one or more ASCII digits and ".json".
bool is_session_file_name(std::string_view name);

// A process's creation time on the file-time scale, from milliseconds since 1970.
std::uint64_t filetime_of_unix_ms(std::int64_t ms);
// Whether a session file's start time fits the process's creation time: true when either is 0
// or they differ by at most 20,000,000 units (two seconds).
bool start_time_fits(std::uint64_t proc_start, std::uint64_t created);

}  // namespace velmoth
