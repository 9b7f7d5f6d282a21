#include "day/screen_time_day.hpp"

#include <fmt/format.h>

#include <limits>

#include "base/json.hpp"
#include "base/log.hpp"
#include "core/data_folder.hpp"
#include "core/store.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace velmoth::day {

namespace {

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

std::string day_file_name(std::string_view date) { return std::string(date) + ".json"; }

}  // namespace

std::string date_text(const Date& date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::optional<Date> parse_date_text(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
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
  if (!is_valid_date(date)) return std::nullopt;
  return date;
}

ScreenDay new_screentime_day(const Date& date) {
  ScreenDay day;
  day.date = date_text(date);
  return day;
}

std::string screentime_dir() { return data_file("screentime"); }
std::string screentime_day_path(std::string_view date) {
  return platform::join_path(screentime_dir(), day_file_name(date));
}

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
  if (const auto breaks = root.find("breaks"); breaks != root.end()) {
    auto read_breaks = read_day_breaks(*breaks);
    if (!read_breaks) return std::unexpected(read_breaks.error());
    day.breaks = std::move(*read_breaks);
  }
  return day;
}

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
    out += (i ? "," : "") + fmt::format("[{},{},{}]", s.start, s.end, dump_json(Json(s.exe)));
  }
  out += "],\"breaks\":[";
  for (std::size_t i = 0; i < day.breaks.size(); ++i)
    out += (i ? "," : "") + fmt::format("[{},{}]", day.breaks[i].start, day.breaks[i].end);
  out += "]}";
  return out;
}

std::optional<std::string> write_screentime_day(const ScreenDay& day) {
  if (day.apps.empty()) return std::nullopt;
  if (auto saved = save_json(screentime_day_path(day.date), screentime_day_text(day)); !saved)
    return saved.error().message;
  return std::nullopt;
}

std::atomic<std::uint64_t>& screen_day_reads() {
  static std::atomic<std::uint64_t> reads{0};
  return reads;
}

ScreenDay load_screen_day(const Date& date) {
  screen_day_reads().fetch_add(1);
  const std::string text = date_text(date);
  std::optional<ScreenDay> read;
  const JsonCheck check = [&read](std::string_view bytes) -> std::optional<Json> {
    auto day = read_screentime_day(bytes);
    if (!day) return std::nullopt;
    read = std::move(*day);
    return Json(true);
  };
  const Json loaded =
      load_json_keeping_copies(platform::join_path("screentime", day_file_name(text)), check, Json(false));
  if (!loaded.is_boolean() || !loaded.get<bool>() || !read) return new_screentime_day(date);
  if (read->date == text) return std::move(*read);

  // Another date under this name: the next save would overwrite it, so a copy is kept first.
  const std::string path = screentime_day_path(text);
  std::string outcome = "left in place";
  if (platform::path_exists(path + ".bad")) {
    if (auto aside = move_aside(path)) outcome = "copy kept as " + platform::file_name(*aside);
  } else if (platform::move_file(path, path + ".bad")) {
    outcome = "copy kept as .bad";
  }
  log_line(fmt::format("screen time: {} holds the day {}, {}, started fresh", day_file_name(text), read->date,
                       outcome));
  return new_screentime_day(date);
}

}  // namespace velmoth::day
