/*
 * Turns the text of one session file into a checked record and holds the tests that tell whether
 * such a file fits a running process. The pid and the session id are required, and the lack of
 * either rejects the file; the other members fall back to 0 or an empty text. A start time of 0
 * then passes the comparison with the process's creation time, so an unusable value does not rule
 * a session out.
 */
#include "agents/session_file.hpp"

#include <charconv>

#include "base/json.hpp"

namespace velmoth {
namespace {

// Milliseconds from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kEpochGapMs = 11644473600000ULL;
constexpr std::uint64_t kStartSlack = 20'000'000;

// The whole text must be digits: a sign, a blank, a trailing letter or a value above 64 bits gives
// none.
std::optional<std::uint64_t> digits_value(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<SessionFile> read_session_file(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto value = parse_json(text, JsonLimits{kSessionFileMaxBytes, 4096});
  if (!value || !value->is_object()) return std::nullopt;
  const Json& o = *value;
  auto pid = o.find("pid");
  auto sid = o.find("sessionId");
  if (pid == o.end() || sid == o.end() || !sid->is_string()) return std::nullopt;
  SessionFile f;
  if (pid->is_number_unsigned()) {
    f.pid = pid->get<std::uint64_t>();
  } else if (pid->is_number_integer() && pid->get<std::int64_t>() >= 0) {
    f.pid = static_cast<std::uint64_t>(pid->get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  f.session_id = sid->get<std::string>();
  if (auto ps = o.find("procStart"); ps != o.end()) {
    if (ps->is_number_unsigned()) {
      f.proc_start = ps->get<std::uint64_t>();
    } else if (ps->is_number_integer() && ps->get<std::int64_t>() >= 0) {
      f.proc_start = static_cast<std::uint64_t>(ps->get<std::int64_t>());
    } else if (ps->is_string()) {
      f.proc_start = digits_value(ps->get<std::string>()).value_or(0);
    }
  }
  f.cwd = text_member(o, "cwd");
  f.name = text_member(o, "name");
  return f;
}

bool is_session_file_name(std::string_view name) {
  if (!name.ends_with(".json")) return false;
  name.remove_suffix(5);
  // A bare ".json" would otherwise pass the loop below.
  if (name.empty()) return false;
  for (char c : name)
    if (c < '0' || c > '9') return false;
  return true;
}

std::uint64_t filetime_of_unix_ms(std::int64_t ms) {
  // 0 ms gives 116,444,736,000,000,000. A negative time wraps in the cast and the sum wraps it
  // back, so -1 gives 10,000 less.
  return (static_cast<std::uint64_t>(ms) + kEpochGapMs) * 10'000ULL;
}

bool start_time_fits(std::uint64_t proc_start, std::uint64_t created) {
  if (proc_start == 0 || created == 0) return true;
  // Larger minus smaller, since an unsigned difference would wrap.
  const std::uint64_t gap = proc_start > created ? proc_start - created : created - proc_start;
  return gap <= kStartSlack;
}

}  // namespace velmoth
