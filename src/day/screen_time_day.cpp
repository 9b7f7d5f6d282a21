/*
 * Loads and saves one local day's record as a JSON file. load_screen_day() passes the reader to
 * the store as a check, keeps the parsed day from inside it, and answers an empty day whenever no
 * usable one comes back. write_screentime_day() turns a record into text and has it saved, leaving
 * the `changed` flag to its caller.
 */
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

std::string day_file_name(std::string_view date) { return std::string(date) + ".json"; }

}  // namespace

std::string screentime_dir() { return data_file("screentime"); }
std::string screentime_day_path(std::string_view date) {
  return platform::join_path(screentime_dir(), day_file_name(date));
}

std::optional<std::string> write_screentime_day(const ScreenDay& day) {
  // Breaks alone do not make a file; such a day is reported as success, with no error.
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
  // The parsed day leaves through `read`; the returned true only marks a good file, as against the
  // default false.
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
  // An existing .bad copy is not overwritten here; move_aside() then answers the name it used.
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
