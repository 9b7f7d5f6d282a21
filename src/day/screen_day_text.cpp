// The day file's text: reading it strictly and writing it compactly, and the date texts.
#include <fmt/format.h>

#include <limits>

#include "base/json.hpp"
#include "day/screen_time_day.hpp"

namespace velmoth::day {

namespace {

// Integers may be held as unsigned or signed, so both are tried and range-checked in 64 bits
// before the cast narrows them. 4294967295 passes; 4294967296 and -1 give none, as does a string.
std::optional<std::uint32_t> u32_of(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }
  return std::nullopt;
}

// The first bad entry refuses the whole map, with the app's key in the message. Members other than
// name and secs are ignored and do not come back when the day is written.
std::expected<std::map<std::string, ScreenApp>, std::string> read_day_apps(const Json& value) {
  if (!value.is_object()) return std::unexpected(std::string("\"apps\" is not an object"));
  std::map<std::string, ScreenApp> apps;
  for (const auto& [exe, app] : value.items()) {
    if (!app.is_object()) return std::unexpected("app \"" + exe + "\" is not an object");
    const auto name = app.find("name");
    const auto secs = app.find("secs");
    if (name == app.end() || !name->is_string())
      return std::unexpected("app \"" + exe + "\" has no string name");
    if (secs == app.end() || !u32_of(*secs)) return std::unexpected("app \"" + exe + "\" has no whole secs");
    apps[exe] = ScreenApp{name->get<std::string>(), *u32_of(*secs)};
  }
  return apps;
}

std::expected<std::vector<ScreenSpan>, std::string> read_day_spans(const Json& value) {
  if (!value.is_array()) return std::unexpected(std::string("\"spans\" is not an array"));
  std::vector<ScreenSpan> spans;
  for (const auto& s : value) {
    // The size test must come before the indexing, as s[2] needs three entries to exist.
    // `[0,60,"a.exe"]` is read as start 0, end 60.
    if (!s.is_array() || s.size() != 3 || !u32_of(s[0]) || !u32_of(s[1]) || !s[2].is_string())
      return std::unexpected(std::string("a span is not [start, end, \"exe\"]"));
    spans.push_back(ScreenSpan{*u32_of(s[0]), *u32_of(s[1]), s[2].get<std::string>()});
  }
  return spans;
}

std::expected<std::vector<ScreenBreak>, std::string> read_day_breaks(const Json& value) {
  if (!value.is_array()) return std::unexpected(std::string("\"breaks\" is not an array"));
  std::vector<ScreenBreak> breaks;
  for (const auto& b : value) {
    if (!b.is_array() || b.size() != 2 || !u32_of(b[0]) || !u32_of(b[1]))
      return std::unexpected(std::string("a break is not [start, end]"));
    breaks.push_back(ScreenBreak{*u32_of(b[0]), *u32_of(b[1])});
  }
  return breaks;
}

}  // namespace

// Zero padding gives 2026-03-07 its ten characters, the only length parse_date_text takes.
std::string date_text(const Date& date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::optional<Date> parse_date_text(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  // Takes bare digits, so no sign or blank gets through. For "07" v goes 0, then 0 * 10 + 7 = 7;
  // at most four digits are read, so int cannot overflow.
  const auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  const auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  if (!y || !m || !d) return std::nullopt;
  const Date date{*y, *m, *d};
  // The digit tests alone would let 2026-13-40 through.
  if (!is_valid_date(date)) return std::nullopt;
  return date;
}

// Apps, spans and breaks stay empty; written out, they still appear as empty members, which the
// reader accepts.
ScreenDay new_screentime_day(const Date& date) {
  ScreenDay day;
  day.date = date_text(date);
  return day;
}

// Checks run in the order date, apps, spans, breaks, and the first failure gives the message. The
// day is handed out only after all have passed, so a caller never gets half of one. The date is
// kept as text, without a calendar check.
std::expected<ScreenDay, std::string> read_screentime_day(std::string_view bytes) {
  auto parsed = parse_json_strict(bytes);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& root = *parsed;
  if (!root.is_object()) return std::unexpected(std::string("not a JSON object"));
  ScreenDay day;
  const auto date = root.find("date");
  if (date == root.end() || !date->is_string()) return std::unexpected(std::string("no string \"date\""));
  day.date = date->get<std::string>();
  const auto apps = root.find("apps");
  if (apps == root.end()) return std::unexpected(std::string("no \"apps\""));
  auto read_apps = read_day_apps(*apps);
  if (!read_apps) return std::unexpected(read_apps.error());
  day.apps = std::move(*read_apps);
  const auto spans = root.find("spans");
  if (spans == root.end()) return std::unexpected(std::string("no \"spans\""));
  auto read_spans = read_day_spans(*spans);
  if (!read_spans) return std::unexpected(read_spans.error());
  day.spans = std::move(*read_spans);
  // Unlike apps and spans, breaks may be missing and then stay empty; when present they must be
  // well formed.
  if (const auto breaks = root.find("breaks"); breaks != root.end()) {
    auto read_breaks = read_day_breaks(*breaks);
    if (!read_breaks) return std::unexpected(read_breaks.error());
    day.breaks = std::move(*read_breaks);
  }
  return day;
}

// Built by hand, which fixes the member order and leaves out blanks. Strings go through dump_json
// for their quotes and escapes; a raw backslash in an exe key would break the text. Apps come out
// in the map's key order, not the order they were read in.
std::string screentime_day_text(const ScreenDay& day) {
  std::string out = "{\"date\":" + dump_json(Json(day.date)) + ",\"apps\":{";
  bool first = true;
  for (const auto& [exe, app] : day.apps) {
    if (!first) out += ',';
    first = false;
    out += dump_json(Json(exe)) + ":{\"name\":" + dump_json(Json(app.name)) +
           ",\"secs\":" + std::to_string(app.secs) + "}";
  }
  out += "},\"spans\":[";
  for (std::size_t i = 0; i < day.spans.size(); ++i) {
    const auto& s = day.spans[i];
    // The parentheses matter: + binds tighter than ?:, so without them each span after the first
    // would come out as a bare comma.
    out += (i ? "," : "") + fmt::format("[{},{},{}]", s.start, s.end, dump_json(Json(s.exe)));
  }
  out += "],\"breaks\":[";
  for (std::size_t i = 0; i < day.breaks.size(); ++i)
    out += (i ? "," : "") + fmt::format("[{},{}]", day.breaks[i].start, day.breaks[i].end);
  out += "]}";
  return out;
}

}  // namespace velmoth::day
