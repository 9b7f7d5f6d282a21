// The pure readers of the Codex plan: one session-log line, a JSON time, a window's label and
// the app-server's answer; kept apart from the file and process work so that they build on
// their own (the fuzz target compiles them alone).
#include <date/date.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "services/codex_usage.hpp"

namespace velmoth {
namespace {

constexpr std::int64_t kFutureSlackMs = 300'000;
constexpr std::size_t kMinLine = 11;
constexpr std::size_t kMaxLine = 65'536;
constexpr std::size_t kAnswerLineBytes = 262'144;
constexpr std::size_t kAnswerTotalBytes = 2'097'152;
constexpr std::size_t kAnswerReadChunk = 8192;
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

std::int64_t saturating_mul_1000(std::int64_t s) {
  // Compares with the limit divided by 1000, so the product below cannot overflow.
  if (s > kI64Max / 1000) return kI64Max;
  if (s < kI64Min / 1000) return kI64Min;
  return s * 1000;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  // A sum overflows only when both terms have the same sign, so the sign of b tells which end was
  // passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kI64Max : kI64Min;
  return r;
}

std::optional<std::int64_t> json_i64(const Json& v) {
  // is_number_integer() also holds for unsigned values, so those are kept out here and
  // range-checked below.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(kI64Max)) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

// Only 300 and 10080 match exactly; other lengths are cut down to whole hours, so 150 gives "2
// hours" and 59 gives "Limit". A value too large for int64 becomes 0 and also ends as "Limit".
std::string answer_label(const Json* minutes) {
  if (!minutes || !minutes->is_number_integer()) return "Limit";
  std::int64_t m =
      minutes->is_number_unsigned() && minutes->get<std::uint64_t>() > static_cast<std::uint64_t>(kI64Max)
          ? 0
          : minutes->get<std::int64_t>();
  if (m == 300) return "5 hours";
  if (m == 10080) return "Week";
  if (m >= 60) return std::to_string(m / 60) + " hours";
  return "Limit";
}

}  // namespace

// One JSON message per line, each closed by a line feed. The middle one has no id and so expects
// no answer; read_app_server_answer() waits for id 2, and the two must stay in step.
const std::string_view kAppServerRequest =
    "{\"id\":1,\"method\":\"initialize\",\"params\":{\"clientInfo\":{\"name\":\"velmoth\",\"version\":\"1\"}}"
    "}\n"
    "{\"method\":\"initialized\"}\n"
    "{\"id\":2,\"method\":\"account/rateLimits/read\"}\n";

// Rewrites the text to one fixed shape before parsing: an ending of "05.678Z" becomes "05+00:00".
// The fraction is dropped, not rounded, and the result must be exactly 25 characters, 19 for date
// and time and 6 for the offset.
std::optional<std::int64_t> rfc3339_secs(std::string_view view) {
  std::string text(view);
  if (text.size() < 20 || text.size() > 64) return std::nullopt;
  if (text[10] == 't') text[10] = 'T';
  if (text.back() == 'Z' || text.back() == 'z') text.replace(text.size() - 1, 1, "+00:00");
  if (text.size() > 19 && text[19] == '.') {
    std::size_t end = 20;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // A dot must be followed by at least one digit.
    if (end == 20) return std::nullopt;
    text.erase(19, end - 19);
  }
  std::istringstream in(text);
  date::sys_seconds tp;
  in >> date::parse("%Y-%m-%dT%H:%M:%S%Ez", tp);
  // Anything left after the offset makes the whole time invalid.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  // The parser takes one-digit fields too; RFC 3339 has fixed widths.
  if (text.size() != 25) return std::nullopt;
  return tp.time_since_epoch().count();
}

// Accepts a time as text or as a number of seconds. Numbers beyond int64 are held at its ends, and
// fractions are cut towards zero.
std::optional<std::int64_t> time_value_secs(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_string()) return rfc3339_secs(value->get<std::string>());
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(kI64Max) ? kI64Max : static_cast<std::int64_t>(u);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) {
    const double d = value->get<double>();
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so these cases
    // are settled before the cast.
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return kI64Max;
    if (d <= -9.2233720368547758e18) return kI64Min;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// Lengths near five hours or a week get the plain name, and the rest round to the nearest unit: 90
// minutes gives (90 + 30) / 60 = "2 hours", 2,880 gives "2 days".
std::string codex_session_label(std::int64_t minutes) {
  if (minutes < 1) return "Limit";
  if (minutes <= 1440) {
    if (minutes >= 240 && minutes <= 360) return "5 hours";
    return std::to_string((minutes + 30) / 60) + " hours";
  }
  if (minutes >= 9000 && minutes <= 11000) return "Week";
  return std::to_string((minutes + 720) / 1440) + " days";
}

std::optional<SessionReading> codex_line_reading(std::string_view line, std::int64_t now_ms) {
  // A cheap text search spares the JSON parse for lines that cannot match. The word may stand
  // elsewhere in the line, so payload.type is still checked after parsing.
  if (line.size() < kMinLine || line.size() > kMaxLine || line.find("token_count") == std::string_view::npos)
    return std::nullopt;
  auto parsed = parse_json(line, {.max_bytes = kMaxLine});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& v = *parsed;
  auto payload = v.find("payload");
  if (payload == v.end() || !payload->is_object()) return std::nullopt;
  auto type = payload->find("type");
  if (type == payload->end() || !type->is_string() || type->get<std::string>() != "token_count")
    return std::nullopt;
  auto limits = payload->find("rate_limits");
  if (limits == payload->end() || !limits->is_object()) return std::nullopt;
  // A line without limit_id, or with one that is not a string, is accepted; only a different
  // string rules it out.
  if (auto id = limits->find("limit_id");
      id != limits->end() && id->is_string() && id->get<std::string>() != "codex")
    return std::nullopt;
  auto ts = v.find("timestamp");
  const auto secs = time_value_secs(ts == v.end() ? nullptr : &*ts);
  if (!secs) return std::nullopt;
  std::int64_t line_ms = saturating_mul_1000(*secs);
  // A line more than five minutes ahead of the clock is dated now, so that a wrong time cannot
  // outrank later readings for long.
  if (line_ms > saturating_add(now_ms, kFutureSlackMs)) line_ms = now_ms;
  const std::int64_t line_secs = line_ms / 1000;

  SessionReading reading;
  reading.time_ms = line_ms;
  for (auto [name, default_minutes] : {std::pair{"primary", 300}, std::pair{"secondary", 10080}}) {
    auto w = limits->find(name);
    if (w == limits->end() || !w->is_object()) continue;
    auto used = w->find("used_percent");
    if (used == w->end() || !used->is_number() || !std::isfinite(used->get<double>())) continue;
    std::int64_t minutes = default_minutes;
    if (auto m = w->find("window_minutes"); m != w->end())
      if (auto i = json_i64(*m)) minutes = *i;
    std::optional<std::int64_t> reset;
    auto at = w->find("resets_at");
    // An absolute resets_at wins. If it is missing or unreadable, the relative form counts from
    // the line's own time, not from now: a line at 1,000 s with 600 seconds left resets at 1,600.
    reset = time_value_secs(at == w->end() ? nullptr : &*at);
    if (!reset)
      if (auto in = w->find("resets_in_seconds"); in != w->end())
        if (auto i = json_i64(*in)) reset = saturating_add(*i, line_secs);
    UsageLimit limit{codex_session_label(minutes), 0, ""};
    // A window whose reset has passed or is unknown is still listed, but with 0 percent and no
    // reset time. With a reset at 1,600 s the stored percent shows up to 1,599,999 ms.
    if (reset && now_ms < saturating_mul_1000(*reset)) {
      limit.percent = std::clamp(used->get<double>(), 0.0, 100.0);
      limit.resets = std::to_string(*reset);
    }
    reading.limits.push_back(std::move(limit));
  }
  if (reading.limits.empty()) return std::nullopt;
  return reading;
}

// Chunks may end anywhere in a line, so the unfinished rest stays in pending for the next read.
// Lines that are not JSON objects or carry another id are skipped. The end of the stream, a read
// failure or an oversized line gives none.
std::optional<Json> read_app_server_answer(
    const std::function<std::optional<std::string>(std::size_t)>& read) {
  std::string pending;
  std::size_t total = 0;
  while (true) {
    auto chunk = read(kAnswerReadChunk);
    if (!chunk || chunk->empty()) return std::nullopt;
    total += chunk->size();
    pending += *chunk;
    std::size_t from = 0;
    while (true) {
      const auto lf = pending.find('\n', from);
      if (lf == std::string::npos) break;
      if (lf + 1 - from > kAnswerLineBytes) return std::nullopt;
      auto v = parse_json(std::string_view(pending).substr(from, lf - from), {.max_bytes = kAnswerLineBytes});
      from = lf + 1;
      if (!v || !v->is_object()) continue;
      auto id = v->find("id");
      // Notifications and the reply to the initialize request pass by here; the first message with
      // id 2 settles the outcome, and without a result object that outcome is none.
      if (id == v->end() || !id->is_number_integer() || id->get<std::int64_t>() != 2) continue;
      auto result = v->find("result");
      if (result != v->end() && result->is_object()) return std::move(*result);
      return std::nullopt;
    }
    pending.erase(0, from);
    // Checked after the chunk's complete lines, so an answer inside the chunk that crosses the
    // total is still taken.
    if (pending.size() > kAnswerLineBytes || total > kAnswerTotalBytes) return std::nullopt;
  }
}

std::vector<UsageLimit> app_server_windows(const Json& result) {
  std::vector<UsageLimit> out;
  auto rate = result.find("rateLimits");
  if (rate == result.end() || !rate->is_object()) return out;
  for (const char* name : {"primary", "secondary"}) {
    auto w = rate->find(name);
    if (w == rate->end() || !w->is_object()) continue;
    UsageLimit l;
    auto minutes = w->find("windowDurationMins");
    l.label = answer_label(minutes == w->end() ? nullptr : &*minutes);
    // The reset is passed on as it came, a number as its JSON text and a string unchanged, so it
    // need not be a count of seconds.
    if (auto at = w->find("resetsAt"); at != w->end()) {
      if (at->is_number())
        l.resets = dump_json(*at);
      else if (at->is_string())
        l.resets = at->get<std::string>();
    }
    if (auto used = w->find("usedPercent"); used != w->end() && used->is_number())
      l.percent = used->get<double>();
    out.push_back(std::move(l));
  }
  return out;
}

}  // namespace velmoth
