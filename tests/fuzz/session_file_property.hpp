// What must hold for any text in a Claude Code session file's place: the reader answers without
// failing; what it accepts has its pid and session id, and written back as plain JSON reads the
// same again; a text past the file bound (after its byte-order marks) is never accepted. Used by
// the libFuzzer target and replayed over the committed seeds by the agents' tests.
#pragma once

#include <string>
#include <string_view>

#include "agents/session_file.hpp"
#include "base/json.hpp"

namespace velmoth::fuzz {

// Empty when the property holds, else what went wrong.
inline std::string session_file_property_failure(std::string_view input) {
  const auto file = read_session_file(input);
  std::string_view body = input;
  while (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  if (!file) return {};
  if (body.size() > kSessionFileMaxBytes) return "a text past the bound was accepted";
  const Json again = json_object_of({{"pid", file->pid},
                                     {"sessionId", file->session_id},
                                     {"procStart", file->proc_start},
                                     {"cwd", file->cwd},
                                     {"name", file->name}});
  const auto back = read_session_file(again.dump());
  if (!back) return "a file written back does not read";
  if (back->pid != file->pid || back->session_id != file->session_id ||
      back->proc_start != file->proc_start || back->cwd != file->cwd || back->name != file->name)
    return "a file written back reads differently";
  return {};
}

}  // namespace velmoth::fuzz
