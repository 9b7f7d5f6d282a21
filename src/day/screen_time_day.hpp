// Screen time's day files: one JSON file per local date in the data folder's "screentime"
// folder, "<YYYY-MM-DD>.json", written compactly with the keys in this order:
//   {"date":"2026-12-12","apps":{"code.exe":{"name":"Code","secs":120}},
//    "spans":[[36000,36120,"code.exe"]],"breaks":[[37000,37300]]}
// apps in ascending byte order of their executable names, spans and breaks in stored order,
// times in whole seconds since local midnight. When read, unknown keys are ignored and "breaks"
// may be missing; a repeated key, a missing required key, a wrong type, a number that is not a
// whole number from 0 to 4,294,967,295 or an inner array of the wrong length is damage.
//
// Callers hold the screen-time lock around every load and save (day/screen_time.hpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "day/zone.hpp"

namespace velmoth::day {

struct ScreenApp {
  std::string name;  // display name
  std::uint32_t secs = 0;
  bool operator==(const ScreenApp&) const = default;
};
struct ScreenSpan {
  std::uint32_t start = 0, end = 0;
  std::string exe;
  bool operator==(const ScreenSpan&) const = default;
};
struct ScreenBreak {
  std::uint32_t start = 0, end = 0;
  bool operator==(const ScreenBreak&) const = default;
};

struct ScreenDay {
  std::string date;                       // YYYY-MM-DD
  std::map<std::string, ScreenApp> apps;  // by executable name (byte order)
  std::vector<ScreenSpan> spans;
  std::vector<ScreenBreak> breaks;
  bool changed = false;  // not stored: differs from its file
  bool operator==(const ScreenDay& o) const {
    return date == o.date && apps == o.apps && spans == o.spans && breaks == o.breaks;
  }
};

std::string date_text(const Date& date);
// A date written exactly YYYY-MM-DD (a real date), or none.
std::optional<Date> parse_date_text(std::string_view text);

ScreenDay new_screentime_day(const Date& date);

// The data folder's "screentime" folder, and a date's file in it.
std::string screentime_dir();
std::string screentime_day_path(std::string_view date);

// The file's bytes as a day, or what is wrong with them.
std::expected<ScreenDay, std::string> read_screentime_day(std::string_view bytes);
// The compact text above.
std::string screentime_day_text(const ScreenDay& day);

// Writes the day's file (atomic replace; the folder made when missing); a day without apps is
// not written. The error of a failed write. The caller raises or clears the notice.
std::optional<std::string> write_screentime_day(const ScreenDay& day);

// The day of `date` from its file. A missing file gives an empty day silently; a damaged one
// (unreadable after the retries, empty after its byte-order marks, not a day) is moved to
// "<file>.bad" (an older .bad copy kept under a time-stamped name), logged, and gives an empty
// day; so is a file that holds another date, which the next save would overwrite. A stale
// "<file>.tmp" is removed first. Never fails.
ScreenDay load_screen_day(const Date& date);

// How many times load_screen_day has read a file (for tests and benchmarks).
std::atomic<std::uint64_t>& screen_day_reads();

}  // namespace velmoth::day
